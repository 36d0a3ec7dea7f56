#pragma once
// Renaming a tag across the library for the window: the items are read a hold of the library lock
// at a time, and the files that carry the tag are rewritten beside their items before the lock and
// moved into place in bounded holds (jobs/item_changes.h), so a library of any size never keeps the
// lock for the whole rename.
#include <string_view>

#include "core/result.h"
#include "search/bulk_edit.h"

namespace pebblenook {

struct App;

// Renames from to to (an empty to removes it) on every item and in the saved spaces' tag filters.
// RENAME_REFUSED before anything changes; otherwise how many item files were rewritten, or the
// first failure to read or write one (the others are renamed). An item another program changes
// meanwhile keeps its text.
Result<TagRename> rename_tag_in_holds(App& app, std::string_view from, std::string_view to);

// The statement that reads the items' tags, a hold's share at a time.
extern const char* const ITEM_TAGS_AFTER;

}  // namespace pebblenook
