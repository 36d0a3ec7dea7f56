#pragma once
// Keeps the index in line with the item files, and the "items-changed" event.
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

struct App;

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

// The focus-gain and after-restore rescan: lists items/ without the lock, syncs under it, then
// emits and starts the jobs of changed items when rows changed.
void rescan_library(App& app);

struct ItemsChangedEvent {
  std::optional<Item> saved;
  bool duplicate = false;
  uint64_t synced = 0;
  bool quiet = false;
};

// {"saved","duplicate","synced","quiet"} in that order.
std::string serialize_items_changed(const ItemsChangedEvent& event);
void emit_items_changed(App& app, const ItemsChangedEvent& event);
// emit_items_changed, then the semantic index, caption, site-icons and colours jobs.
void announce_items_changed(App& app, const ItemsChangedEvent& event);

}  // namespace pebblenook
