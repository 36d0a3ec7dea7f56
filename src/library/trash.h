#pragma once
// The trash: trashed item files live in <library>/trash/ under their trash names and have no index
// row. Every operation here expects the caller to hold the AppState lock.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/result.h"
#include "library/item.h"

namespace pebblenook {

struct Library;
struct ListedFile;

// A move between items/ and trash/ is on the disk once both folders are synced: by the move
// itself, or once for a whole batch by its caller (sync_trash_folders), before the answer.
enum class FolderSync { now, by_caller };

// Moves items/<id>.md to trash/<name>.md (the id, else the id with -2, -3, ...), stamps it with
// the current time, drops the index row and answers the trash name.
Result<std::string> trash_item_files(Library& library, std::string_view id, const Clock& clock,
                                     FolderSync sync = FolderSync::now);

// Brings a trashed item back: under its trash name when items/ has no file of that name (the move
// never replaces a file), else as a new item under a new id. Answers the id it lives under.
Result<std::string> restore_item_from_trash(Library& library, std::string_view trash_name, const Clock& clock,
                                            FolderSync sync = FolderSync::now);

// Syncs items/ and trash/ after a batch of moves made with FolderSync::by_caller.
void sync_trash_folders(const Library& library);

// The trashed items, most recently trashed first, read from the files alone.
Result<std::vector<Item>> read_trash_items(const Library& library);
// One trash file as an Item record; nothing when the file cannot be read as text.
std::optional<Item> trash_entry_item(const Library& library, const std::string& trash_name, const ListedFile& entry);

// Deletes the trash file and the assets it names that no other item file (in items/ or trash/) and
// no index row names any more. A trash name without a file succeeds and deletes nothing.
Status purge_item_files(Library& library, std::string_view trash_name);
// Purges every trash file; answers their number.
Result<int64_t> purge_all_trash(Library& library);

}  // namespace pebblenook
