#pragma once
// Edits of many items at once: a BulkEdit applied to chosen items, and renaming or removing a tag
// across the library and the saved spaces. The caller holds the AppState lock.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace pebblenook {

struct Library;
struct ItemFile;

struct BulkEdit {
  std::string add_tags;     // a tags text, normalised when applied
  std::string remove_tags;  // the same
  std::string add_space;
  std::string remove_space;
  std::optional<std::string> status;
  std::optional<bool> favorite;
};

// An object (keys in any order, others ignored; null status or favorite count as absent) or an
// array by position; anything else is refused naming "struct BulkEdit".
Result<BulkEdit> deserialize_bulk_edit(const nlohmann::json& value);

// Applies the edit to each id in order inside one index transaction, writing only the files that
// change; answers how many were written. A failure rolls the index back; files already written
// keep their new content and the next sync indexes them again.
Result<int64_t> retag_items(Library& library, const std::vector<std::string>& ids, const BulkEdit& edit);

inline constexpr const char* RENAME_REFUSED = "pick one tag to rename, and a different single-word name";

struct TagRename {
  int64_t changed = 0;                      // item files rewritten (committed)
  std::optional<std::string> spaces_error;  // the saved spaces could not be brought along
};

// Renames tag from to to (an empty to removes it) on every indexed item and in the tag filters of
// the saved spaces, in one hold. An error means nothing changed; spaces_error means the items did.
// The window's rename goes through the library a hold at a time (app/commands/tag_rename.h).
Result<TagRename> rename_tag_everywhere(Library& library, std::string_view from, std::string_view to);

// The pieces of a rename, for one that goes through the library a hold at a time: the edit that
// renames from to to (RENAME_REFUSED for anything but one tag and a different single-word name),
// whether a tags text as the index keeps it (single spaces) carries the tag, the edit applied to an
// item file (false: none of its edited fields changes), and the saved spaces' tag filters renamed
// (the error when they could not be).
Result<BulkEdit> tag_rename_edit(std::string_view from, std::string_view to);
bool carries_tag(std::string_view tags, std::string_view tag);
Result<bool> apply_bulk_edit(ItemFile& item, const BulkEdit& edit);
std::optional<std::string> rename_tag_in_spaces(const std::string& root, const std::string& from,
                                                const std::string& to);

}  // namespace pebblenook
