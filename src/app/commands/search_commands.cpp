/*
 * Answers the page's questions about the library: parsing a search, listing and counting items,
 * suggesting tags, finding related items, and reading or writing the spaces. Handlers check their
 * arguments first, then hold the library lock just around the library work. Those that rank by a
 * query vector make it with no lock held, which is why the ranking commands load the item in one
 * hold and query in a second. The library can change between the two holds.
 */
#include "app/commands/search_commands.h"

#include <algorithm>

#include "app/app.h"
#include "app/commands/command_table.h"
#include "app/tag_table_read.h"
#include "search/list_query.h"
#include "search/parse_query.h"
#include "search/related.h"
#include "search/semantic.h"
#include "search/spaces.h"
#include "search/tag_suggestions.h"

namespace pebblenook {
namespace {

using Answer = Result<nlohmann::ordered_json>;

Answer parse_search(App& app, const CommandArgs& args) {
  auto query = args.text("query");
  if (!query) return Error{query.error()};
  auto tz = args.int32("tz");
  if (!tz) return Error{tz.error()};
  // A clock set before 1970 reads below zero; now is held at 0, so the parser never gets a
  // negative time.
  int64_t now = std::max<int64_t>(app.clock.now_ms(), 0);
  return parsed_search_json(parse_search_query(*query, now, *tz));
}

nlohmann::ordered_json items_json(const std::vector<Item>& items) {
  auto out = nlohmann::ordered_json::array();
  for (const auto& item : items) out.push_back(item_to_json(item));
  return out;
}

// The filter's query is parsed here only for the words to embed; list_items_page gets the whole
// filter along with the vector.
Answer list_items(App& app, const CommandArgs& args) {
  auto filter = deserialize_filter_arg(args);
  if (!filter) return Error{filter.error()};
  auto offset = args.int64("offset");
  if (!offset) return Error{offset.error()};
  auto limit = args.int64("limit");
  if (!limit) return Error{limit.error()};
  // The query vector is made before the lock is taken, so a loading model never holds up the library.
  int64_t now = std::max<int64_t>(app.clock.now_ms(), 0);
  auto vector = embed_query(parse_search_query(filter->query, now, filter->tz).words);
  // The lambda ends the hold of the lock as it returns, so the sync is told and the JSON is built
  // with the library free.
  Result<std::vector<Item>> items = [&] {
    auto library = app.state.lock();
    return list_items_page(library.library(), *filter, *offset, *limit, vector, app.clock);
  }();
  // The first sync of the library waits for the window's first page (see start_library_sync).
  app.library_sync->first_page_answered();
  // Checked after the sync has been told, so a first page that fails does not keep the first sync
  // waiting.
  if (!items) return Error{items.error()};
  return items_json(*items);
}

// Takes the same filter as list_items but makes no query vector, so counting never waits for the
// model.
Answer count_items(App& app, const CommandArgs& args) {
  auto filter = deserialize_filter_arg(args);
  if (!filter) return Error{filter.error()};
  auto library = app.state.lock();
  auto count = count_items_query(library.library(), *filter, app.clock);
  if (!count) return Error{count.error()};
  return nlohmann::ordered_json(*count);
}

Answer list_tags(App& app, const CommandArgs&) {
  auto tags = read_tags_in_use(app);
  if (!tags) return Error{tags.error()};
  return nlohmann::ordered_json(*tags);
}

// The item as the first hold of the lock reads it; its query vector is made without the lock.
Result<Item> load_for_ranking(App& app, const std::string& id) {
  auto library = app.state.lock();
  return load_item_full(library.library(), id);
}

// The item is loaded, its vector made and the tags in use read before the last hold, which only
// computes the suggestions from these and the library.
Answer suggest_tags(App& app, const CommandArgs& args) {
  auto id = args.text("id");
  if (!id) return Error{id.error()};
  auto item = load_for_ranking(app, *id);
  if (!item) return Error{item.error()};
  auto embedding = item_query_text(*item);
  SuggestionInput input;
  input.id = *id;
  input.title = item->title;
  input.description = item->description;
  input.content = item->content;
  input.url = item->url;
  input.tags = item->tags;
  input.ocr = item->ocr;
  // Points into the local embedding, which must outlive the call below; null tells that there is
  // no vector for this item.
  input.embedding = embedding ? &*embedding : nullptr;
  auto tags = read_tags_in_use(app);
  if (!tags) return Error{tags.error()};
  Result<std::vector<TagSuggestion>> suggestions = [&] {
    auto library = app.state.lock();
    return compute_tag_suggestions(library.library(), input, *tags);
  }();
  if (!suggestions) return Error{suggestions.error()};
  auto out = nlohmann::ordered_json::array();
  // The nested braces make an object with the keys tag and strong, since each inner pair starts
  // with a string.
  for (const auto& s : *suggestions) out.push_back({{"tag", s.tag}, {"strong", s.strong}});
  return out;
}

// Asks for at most 6 items in one query, with no list of items to leave out.
Answer related(App& app, const CommandArgs& args) {
  auto id = args.text("id");
  if (!id) return Error{id.error()};
  auto item = load_for_ranking(app, *id);
  if (!item) return Error{item.error()};
  auto embedding = item_query_text(*item);
  Result<std::vector<Item>> items = [&] {
    auto library = app.state.lock();
    return related_terms_query(library.library(), *id, 6, embedding);
  }();
  if (!items) return Error{items.error()};
  return items_json(*items);
}

// The next steps of the trail: items like the last one that are not on the trail yet.
Answer pebble_hole(App& app, const CommandArgs& args) {
  auto id = args.text("id");
  if (!id) return Error{id.error()};
  auto skip = args.texts("skip");
  if (!skip) return Error{skip.error()};
  // The trail comes from the page, so its length is bounded: the query below then asks for at most
  // 207 items.
  if (skip->size() > 200) skip->resize(200);
  auto item = load_for_ranking(app, *id);
  if (!item) return Error{item.error()};
  auto embedding = item_query_text(*item);
  Result<std::vector<Item>> items = [&] {
    auto library = app.state.lock();
    // Asks for enough to survive the filter: with 3 items to skip it asks for 10, so even if all 3
    // are among them 7 remain. Fewer are answered when the library has fewer related items.
    return related_terms_query(library.library(), *id, static_cast<int64_t>(skip->size()) + 7, embedding);
  }();
  if (!items) return Error{items.error()};
  std::vector<Item> kept;
  for (auto& it : *items) {
    // Items not on the trail may fill the 7 places early; the rest of the results are then left
    // out, and the order of the query is kept.
    if (kept.size() == 7) break;
    if (std::find(skip->begin(), skip->end(), it.id) == skip->end()) kept.push_back(std::move(it));
  }
  return items_json(kept);
}

// Only the reading needs the lock, for the root; the answer is built after it is released.
Answer get_spaces(App& app, const CommandArgs&) {
  Result<std::vector<Space>> spaces = [&] {
    auto library = app.state.lock();
    return load_spaces(library->root);
  }();
  if (!spaces) return Error{spaces.error()};
  return spaces_json(*spaces);
}

// The new spaces are checked in full before the lock is taken, so a malformed value never reaches
// the saved ones. The lock is held through the save, so the root cannot change under it.
Answer set_spaces(App& app, const CommandArgs& args) {
  auto value = args.value("spaces");
  if (!value) return Error{value.error()};
  auto spaces = deserialize_spaces(**value);
  if (!spaces) return args.invalid("spaces", spaces.error());
  auto library = app.state.lock();
  auto saved = save_spaces(library->root, *spaces);
  if (!saved) return Error{saved.error()};
  return nlohmann::ordered_json(nullptr);
}

}  // namespace

void register_search_commands(CommandTable& table) {
  table.add_sync("parse_search", parse_search);
  table.add_async("list_items", list_items);
  // Whether the first sync of the library opened at start is still running: until it ends, an
  // empty index may just not have its rows yet.
  table.add_sync("library_syncing", [](App& app, const CommandArgs&) -> Answer {
    return nlohmann::ordered_json(app.library_sync->start_sync_running());
  });
  table.add_sync("count_items", count_items);
  table.add_sync("list_tags", list_tags);
  table.add_async("suggest_tags", suggest_tags);
  table.add_async("related", related);
  table.add_async("pebble_hole", pebble_hole);
  table.add_sync("get_spaces", get_spaces);
  table.add_sync("set_spaces", set_spaces);
}

}  // namespace pebblenook
