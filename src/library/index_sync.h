#pragma once
// Keeps the index in line with the item files.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.h"
#include "library/item.h"
#include "library/library.h"
#include "markdown/item_file.h"

namespace pebblenook {

struct ListedFile {
  std::string path;
  FileStamp stamp;
};
// item id (the file stem) -> path and stamp
using ItemListing = std::unordered_map<std::string, ListedFile>;

// Lets a sync's one statement take the rows from the item files as they are read; once per
// connection to an index, before any sync.
Status register_index_row_feed(const Db& db);

// Replaces the index row of id with one built from the item and the stamp. Opens no transaction.
Status index_item(Library& library, std::string_view id, const ItemFile& item, const FileStamp& stamp);
Result<ItemListing> scan_item_files(const std::string& folder);
// Brings the index in line with the listing of the whole items folder in one transaction (rows of
// files not in it go); answers the rows changed.
Result<int64_t> sync_index_with_files(Library& library, const ItemListing& listing);

// Every row's id and stamp, from the covering index.
using IndexStamps = std::vector<std::pair<std::string, FileStamp>>;
Result<IndexStamps> read_index_stamps(const Library& library);

// What a sync with the listing of the whole items folder would look at, found from the stamps
// alone: the listed files whose stamp the index does not hold, and the ids of rows whose file is
// not listed.
struct SyncPlan {
  ItemListing changed;
  std::vector<std::string> unlisted;
};
SyncPlan plan_index_sync(IndexStamps indexed, const ItemListing& listing);
// Deletes the rows of ids whose item file does not exist (one that exists after all keeps its
// row), in one transaction; answers the rows deleted.
Result<int64_t> drop_rows_without_files(Library& library, const std::vector<std::string>& ids);

}  // namespace pebblenook
