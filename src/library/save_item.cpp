/*
 * Turns a save request into a stored item and reports its id. JSON arguments become a request, and
 * merge_duplicate then looks for an earlier bookmark and either writes a new record or folds the
 * request into the earlier item's file. Both routes trim the request's texts and share the
 * 200-word test that marks a long bookmark unread. A merge keeps a title, description or content
 * the item already has.
 */
#include "library/save_item.h"

#include <fmt/format.h>

#include "core/command_args.h"
#include "library/item.h"
#include "library/item_id.h"
#include "library/item_store.h"
#include "library/library.h"
#include "markdown/item_file.h"
#include "markdown/tags.h"
#include "text/unicode.h"

namespace pebblenook {

namespace {

std::string trimmed(std::string_view s) { return std::string(text::trim(s)); }

}  // namespace

Result<NewItem> new_item_from_json(const nlohmann::json& value) {
  NewItem item;
  // The two arrays run in parallel, and their order is also the position order of the array form:
  // index 3 is description in both. A field added here must go into both arrays at the same place,
  // and the bounds of 9 below must follow.
  std::string* fields[] = {&item.kind, &item.url,  &item.title,     &item.description, &item.content,
                           &item.note, &item.tags, &item.image_url, &item.screenshot};
  const char* names[] = {"kind", "url", "title", "description", "content", "note", "tags", "image_url", "screenshot"};
  auto read = [&](const nlohmann::json& v, int i) -> Status {
    // A JSON null is not a string, so a null title fails the whole read, while a missing title
    // stays empty.
    if (!v.is_string()) return make_error(fmt::format("{} for `{}`", invalid_type(v, "a string"), names[i]));
    *fields[i] = v.get<std::string>();
    return {};
  };
  if (value.is_object()) {
    for (int i = 0; i < 9; ++i) {
      auto it = value.find(names[i]);
      if (it == value.end()) continue;
      if (auto ok = read(*it, i); !ok) return make_error(ok.error());
    }
    return item;
  }
  if (value.is_array()) {
    // A shorter array leaves the remaining fields empty: ["bookmark"] sets just kind, and [] gives
    // an empty request.
    if (value.size() > 9)
      return make_error(fmt::format("invalid length {}, expected at most 9 elements", value.size()));
    for (size_t i = 0; i < value.size(); ++i)
      if (auto ok = read(value[i], static_cast<int>(i)); !ok) return make_error(ok.error());
    return item;
  }
  return make_error(invalid_type(value, "struct NewItem"));
}

Result<nlohmann::ordered_json> serialize_save_outcome(const Result<SaveOutcome>& outcome) {
  if (!outcome) return make_error(outcome.error());
  // ordered_json keeps insertion order; the plain json type would sort "duplicate" before "id".
  nlohmann::ordered_json out;
  out["id"] = outcome->id;
  out["duplicate"] = outcome->duplicate;
  return out;
}

bool has_200_words(std::string_view text) {
  int words = 0;
  bool in_word = false;
  size_t i = 0;
  while (i < text.size()) {
    char32_t c = text::next_char(text, i);
    bool space = text::is_white_space(c);
    // The count rises only where a word begins, so "a  b" makes 2, and the scan stops at the first
    // character of the 200th word.
    if (!space && !in_word && ++words >= 200) return true;
    in_word = !space;
  }
  return false;
}

// The request's tags are within the bounds already (save_link refuses them first).
ItemFile new_item_record(const CaptureRequest& request, const std::optional<StoredPicture>& picture, int64_t now_ms) {
  ItemFile item;
  item.kind = request.kind;
  item.url = trimmed(request.url);
  item.title = trimmed(request.title);
  item.description = trimmed(request.description);
  item.content = trimmed(request.content);
  item.note = trimmed(request.note);
  item.image_url = trimmed(request.image_url);
  item.video = trimmed(request.video);
  item.tags = normalize_tags(request.tags);
  if (picture) {
    item.image_file = picture->file_name;
    item.colors = picture->colors;
  }
  // The trimmed content is what counts; other kinds get no unread status here, however long they
  // are.
  if (item.kind == "bookmark" && has_200_words(item.content)) item.status = "unread";
  // A zero or negative clock is stored as 0, so created_at is never negative.
  item.created_at = now_ms > 0 ? now_ms : 0;
  return item;
}

Result<SaveOutcome> merge_duplicate(Library& library, const CaptureRequest& request,
                                    const std::optional<StoredPicture>& picture, int64_t now_ms,
                                    PreparedItemFile* prepared) {
  auto earlier = find_bookmark_by_url_key(library, request.kind, request.url);
  if (!earlier) return make_error(earlier.error());
  // The outer result tells whether the lookup failed, the inner one whether it found a bookmark.
  if (!*earlier) {
    auto id =
        prepared ? prepared->publish(library) : create_item_file(library, new_item_record(request, picture, now_ms));
    if (!id) return make_error(id.error());
    return SaveOutcome{std::move(*id), false};
  }

  const std::string& id = **earlier;
  // Made on the earlier item's file as it is when the save lands (again on another program's save
  // that came between).
  bool picture_taken = false;
  auto stored = rewrite_item_file(library, id, [&](ItemFile& e) -> Result<bool> {
    // The earlier item's tags as its file holds them, then the request's, within the bounds.
    auto tags = normalize_tags_bounded(normalize_tags(e.tags) + " " + request.tags);
    if (!tags) return make_error(tags.error());
    e.tags = std::move(*tags);
    if (std::string n = trimmed(request.note); !n.empty() && e.note.find(n) == std::string::npos)
      e.note = e.note.empty() ? n : e.note + "\n\n" + n;
    if (std::string c = trimmed(request.content); e.content.empty() && !c.empty()) {
      e.content = c;
      if (e.status.empty() && e.kind == "bookmark" && has_200_words(c)) e.status = "unread";
    }
    if (e.title.empty()) e.title = trimmed(request.title);
    if (e.description.empty()) e.description = trimmed(request.description);
    // Assigned on each run, not just set to true: if the callback runs again and finds a picture
    // on the item by then, the flag must fall back to false.
    picture_taken = picture && e.image_file.empty();
    if (picture_taken) {
      e.image_file = picture->file_name;
      e.image_url = trimmed(request.image_url);
      e.colors = picture->colors;
    }
    return true;
  });
  // Comes before the error return, so the new picture file is also removed when the first run
  // stops at the tags.
  if (picture && !picture_taken) remove_asset_quietly(library.root, picture->file_name);
  if (!stored) return make_error(stored.error());
  return SaveOutcome{id, true};
}

}  // namespace pebblenook
