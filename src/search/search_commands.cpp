// The search and ranking commands of the front end.
#include <algorithm>

#include "commands/command_table.h"
#include "lib/app.h"
#include "search/list_query.h"
#include "search/parse_query.h"
#include "search/semantic.h"
#include "search/spaces.h"

namespace pebblenook {
namespace {

using Answer = Result<nlohmann::ordered_json>;

// Arguments are read one at a time and the first bad one ends the command with its error.
Answer parse_search(App& app, const CommandArgs& args) {
  auto query = args.text("query");
  if (!query) return Error{query.error()};
  auto tz = args.int32("tz");
  if (!tz) return Error{tz.error()};
  // A clock set before 1970 is read as 0, so the parser gets no negative time from here.
  int64_t now = std::max<int64_t>(app.clock.now_ms(), 0);
  return parsed_search_json(parse_search_query(*query, now, *tz));
}

nlohmann::ordered_json items_json(const std::vector<Item>& items) {
  auto out = nlohmann::ordered_json::array();
  for (const auto& item : items) out.push_back(item_to_json(item));
  return out;
}

Answer list_items(App& app, const CommandArgs& args) {
  auto filter = deserialize_filter_arg(args);
  if (!filter) return Error{filter.error()};
  auto offset = args.int64("offset");
  if (!offset) return Error{offset.error()};
  auto limit = args.int64("limit");
  if (!limit) return Error{limit.error()};
  // The query vector is made before the lock is taken, so a loading model never holds up the library.
  int64_t now = std::max<int64_t>(app.clock.now_ms(), 0);
  // Only the leftover words are embedded: "pdfs about soup" gives a vector for "about soup". A
  // query made up of filters alone leaves no words and so gets no vector.
  auto vector = embed_query(parse_search_query(filter->query, now, filter->tz).words);
  // The lambda limits the lock to the database work: it is released on return, before the items
  // are turned into JSON.
  Result<std::vector<Item>> items = [&] {
    auto library = app.state.lock();
    return list_items_page(library.library(), *filter, *offset, *limit, vector, app.clock);
  }();
  if (!items) return Error{items.error()};
  return items_json(*items);
}

// Counting needs no query vector, so no model is involved. The filter is read before the lock is
// taken.
Answer count_items(App& app, const CommandArgs& args) {
  auto filter = deserialize_filter_arg(args);
  if (!filter) return Error{filter.error()};
  auto library = app.state.lock();
  auto count = count_items_query(library.library(), *filter, app.clock);
  if (!count) return Error{count.error()};
  return nlohmann::ordered_json(*count);
}

Answer get_spaces(App& app, const CommandArgs&) {
  // As in list_items, the lock covers the loading but not the conversion to JSON.
  Result<std::vector<Space>> spaces = [&] {
    auto library = app.state.lock();
    return load_spaces(library->root);
  }();
  if (!spaces) return Error{spaces.error()};
  return spaces_json(*spaces);
}

Answer set_spaces(App& app, const CommandArgs& args) {
  auto value = args.value("spaces");
  if (!value) return Error{value.error()};
  // The whole value is decoded before the lock is taken and anything is saved, so an invalid list
  // leaves the stored spaces as they were.
  auto spaces = deserialize_spaces(**value);
  if (!spaces) return args.invalid("spaces", spaces.error());
  auto library = app.state.lock();
  auto saved = save_spaces(library->root, *spaces);
  if (!saved) return Error{saved.error()};
  return nlohmann::ordered_json(nullptr);
}

}  // namespace

// The strings are the names the commands are called by. Only list_items is added as async; it is
// the one that may run the embedding model.
void register_search_commands(CommandTable& table) {
  table.add_sync("parse_search", parse_search);
  table.add_async("list_items", list_items);
  table.add_sync("count_items", count_items);
  table.add_sync("get_spaces", get_spaces);
  table.add_sync("set_spaces", set_spaces);
}

}  // namespace pebblenook
