#pragma once
// Keeps the index in line with the item files.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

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

// Replaces the index row of id with one built from the item and the stamp. Opens no transaction.
Status index_item(Library& library, std::string_view id, const ItemFile& item, const FileStamp& stamp);
Result<ItemListing> scan_item_files(const std::string& folder);
// Brings the index in line with the listing in one transaction; answers the rows changed.
Result<int64_t> sync_index_with_files(Library& library, const ItemListing& listing);

}  // namespace pebblenook
