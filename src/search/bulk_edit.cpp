/*
 * Changes tags, status, favourite flag and spaces on one item file or on many, and builds tag
 * renaming out of the same edit. A BulkEdit comes from JSON or from tag_rename_edit, and
 * apply_edit is the one place that puts it on an item. retag_items runs it over a list of ids
 * inside a transaction, while apply_bulk_edit runs it on a single item the caller already has.
 * rename_tag_everywhere finds the items through the index, retags them, and only then turns to the
 * saved spaces.
 */
#include "search/bulk_edit.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include <fmt/format.h>

#include "core/json_errors.h"
#include "library/item_edit.h"
#include "library/item_store.h"
#include "library/library.h"
#include "markdown/item_file.h"
#include "markdown/tags.h"
#include "search/spaces.h"
#include "text/unicode.h"

namespace pebblenook {

namespace {

using nlohmann::json;

// A name's place here is both its number in read_edit_field's switch and its position in the array
// form, so reordering the list changes what callers' arrays mean.
constexpr std::array<const char*, 6> EDIT_FIELDS = {"add_tags",     "remove_tags", "add_space",
                                                    "remove_space", "status",      "favorite"};

// Null is accepted for status and favorite only, where it leaves the optional unset and the item's
// value alone; the four text fields refuse it as not a string.
Status read_edit_field(BulkEdit& e, size_t field, const json& v) {
  auto text = [&](std::string& out) -> Status {
    if (!v.is_string()) return make_error(invalid_type(v, "a string"));
    out = v.get<std::string>();
    return {};
  };
  switch (field) {
    case 0: return text(e.add_tags);
    case 1: return text(e.remove_tags);
    case 2: return text(e.add_space);
    case 3: return text(e.remove_space);
    case 4:
      if (v.is_null()) return {};
      if (!v.is_string()) return make_error(invalid_type(v, "a string"));
      e.status = v.get<std::string>();
      return {};
    // Callers keep field below the size of EDIT_FIELDS, so this is favorite, number 5.
    default:
      if (v.is_null()) return {};
      if (!v.is_boolean()) return make_error(invalid_type(v, "a boolean"));
      e.favorite = v.get<bool>();
      return {};
  }
}

// Takes tags away before adding, so a tag named in both lists ends up on the item. With tags "a
// b", removal of "a" and "c" to add, kept is "b" and the text normalised is "b c". The item is
// first written to after the tags pass their bounds, so an error leaves it as it was.
Status apply_edit(ItemFile& item, const BulkEdit& edit, const std::unordered_set<std::string>& removal) {
  std::string kept;
  for (const auto& tag : text::split_white_space(item.tags)) {
    if (removal.count(tag)) continue;
    if (!kept.empty()) kept += ' ';
    kept += tag;
  }
  auto tags = normalize_tags_bounded(kept + " " + edit.add_tags);
  if (!tags) return make_error(tags.error());
  item.tags = std::move(*tags);
  if (edit.favorite) item.favorite = *edit.favorite;
  if (edit.status) item.status = *edit.status;
  if (!edit.add_space.empty() && std::find(item.spaces.begin(), item.spaces.end(), edit.add_space) == item.spaces.end())
    item.spaces.push_back(edit.add_space);
  // Spaces are removed after the addition, so a space named in both ends up gone, the reverse of
  // what happens with tags.
  std::erase(item.spaces, edit.remove_space);
  return {};
}

// These are the four fields apply_edit can write. A field added there must be compared here too,
// or an edit that changes nothing else would be reported as no change.
bool same_edited_fields(const ItemFile& a, const ItemFile& b) {
  return a.tags == b.tags && a.favorite == b.favorite && a.status == b.status && a.spaces == b.spaces;
}

}  // namespace

Result<BulkEdit> deserialize_bulk_edit(const json& value) {
  BulkEdit e;
  if (value.is_object()) {
    // Walks the known names rather than the object's keys, so with several bad values the error is
    // the one earliest in EDIT_FIELDS.
    for (size_t field = 0; field < EDIT_FIELDS.size(); ++field) {
      auto it = value.find(EDIT_FIELDS[field]);
      if (it == value.end()) continue;
      if (auto r = read_edit_field(e, field, *it); !r) return make_error(r.error());
    }
    return e;
  }
  if (value.is_array()) {
    // A shorter array is fine and leaves the remaining fields at their defaults: one element sets
    // add_tags alone, while seven are refused.
    if (value.size() > EDIT_FIELDS.size())
      return make_error(fmt::format("invalid length {}, expected fewer elements in array", value.size()));
    for (size_t field = 0; field < value.size(); ++field)
      if (auto r = read_edit_field(e, field, value[field]); !r) return make_error(r.error());
    return e;
  }
  return make_error(invalid_type(value, "struct BulkEdit"));
}

// Checks everything that is the same for each item before the transaction begins, then stops at
// the first item that fails, without committing.
Result<int64_t> retag_items(Library& library, const std::vector<std::string>& ids, const BulkEdit& edit) {
  if (edit.status)
    if (auto valid = validate_status(*edit.status); !valid) return make_error(valid.error());
  // Both lists are refused past the bounds before any item changes.
  auto removed = normalize_tags_bounded(edit.remove_tags);
  if (!removed) return make_error(removed.error());
  if (auto added = normalize_tags_bounded(edit.add_tags); !added) return make_error(added.error());
  std::unordered_set<std::string> removal;
  for (auto& tag : text::split_white_space(*removed)) removal.insert(std::move(tag));

  auto transaction = Transaction::begin(library.db);
  if (!transaction) return make_error(transaction.error());
  int64_t changed = 0;
  for (const auto& id : ids) {
    auto stored = rewrite_item_file(library, id, [&](ItemFile& item) -> Result<bool> {
      // The copy is what the edited item is compared with; the answer tells rewrite_item_file
      // whether there is a change to store, and comes back as the value counted below.
      const ItemFile before = item;
      if (auto applied = apply_edit(item, edit, removal); !applied) return make_error(applied.error());
      return !same_edited_fields(before, item);
    });
    if (!stored) return make_error(stored.error());
    changed += *stored ? 1 : 0;
  }
  if (auto committed = transaction->commit(); !committed) return make_error(committed.error());
  return changed;
}

// A rename is a removal of the old tag plus an addition of the new one: "old" to "new" gives
// remove_tags "old" and add_tags "new". An empty new name leaves only the removal.
Result<BulkEdit> tag_rename_edit(std::string_view from_text, std::string_view to_text) {
  auto from_tags = normalize_tags_bounded(from_text);
  auto to_tags = normalize_tags_bounded(to_text);
  if (!from_tags || !to_tags) return make_error(RENAME_REFUSED);
  const std::string& from = *from_tags;
  const std::string& to = *to_tags;
  // Normalised forms are compared, so two spellings that normalise to the same tag are refused as
  // no rename. A space in either means more than one tag.
  if (from.empty() || from.find(' ') != std::string::npos || to.find(' ') != std::string::npos || from == to)
    return make_error(RENAME_REFUSED);
  BulkEdit edit;
  edit.add_tags = to;
  edit.remove_tags = from;
  return edit;
}

// Finds the tag as a whole word, not as part of another. For "art" in "smart art" the match at 2
// fails because an "m" precedes it, and the one at 6 succeeds, with a space before it and the end
// of the text after.
bool carries_tag(std::string_view tags, std::string_view tag) {
  for (size_t at = tags.find(tag); at != std::string_view::npos; at = tags.find(tag, at + 1)) {
    const size_t end = at + tag.size();
    if ((at == 0 || tags[at - 1] == ' ') && (end == tags.size() || tags[end] == ' ')) return true;
  }
  return false;
}

// Normalises the removal list on each call, as it serves one item at a time. The status is set as
// given, without the check retag_items makes, so it must be valid beforehand.
Result<bool> apply_bulk_edit(ItemFile& item, const BulkEdit& edit) {
  auto removed = normalize_tags_bounded(edit.remove_tags);
  if (!removed) return make_error(removed.error());
  std::unordered_set<std::string> removal;
  for (auto& tag : text::split_white_space(*removed)) removal.insert(std::move(tag));
  const ItemFile before = item;
  if (auto applied = apply_edit(item, edit, removal); !applied) return make_error(applied.error());
  return !same_edited_fields(before, item);
}

std::optional<std::string> rename_tag_in_spaces(const std::string& root, const std::string& from,
                                                const std::string& to) {
  auto spaces = load_spaces(root);
  if (!spaces) return spaces.error();
  bool any = false;
  for (auto& space : *spaces) {
    // The filter's tag is matched exactly, so from must already be normalised. When no space
    // matches, nothing is saved and the answer is still success.
    if (space.filter.tag != from) continue;
    space.filter.tag = to;
    any = true;
  }
  if (any)
    if (auto saved = save_spaces(root, *spaces); !saved) return saved.error();
  return std::nullopt;
}

Result<TagRename> rename_tag_everywhere(Library& library, std::string_view from_text, std::string_view to_text) {
  auto edit = tag_rename_edit(from_text, to_text);
  if (!edit) return make_error(edit.error());
  std::vector<std::string> ids;
  // The spaces put around both sides make instr match whole tags only: " smart art " contains "
  // art ", but " smart " does not.
  auto rows = library.db.prepare("SELECT id FROM items WHERE instr(' ' || tags || ' ', ' ' || ?1 || ' ') > 0");
  if (!rows) return make_error(rows.error());
  rows->bind(1, edit->remove_tags);
  for (;;) {
    auto row = rows->step();
    if (!row) return make_error(row.error());
    if (!*row) break;
    ids.push_back(rows->column_text(0));
  }
  // All ids have been collected by now, so the query is not walking rows while the edit rewrites
  // them.
  auto changed = retag_items(library, ids, *edit);
  if (!changed) return make_error(changed.error());
  // Spaces come after the items are committed, so a failure there is carried in the result beside
  // the count instead of undoing the retagging.
  return TagRename{*changed, rename_tag_in_spaces(library.root, edit->remove_tags, edit->add_tags)};
}

}  // namespace pebblenook
