#pragma once
// The "items-changed" event and the rescan that brings the index in line after outside changes.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "library/item.h"

namespace pebblenook {

struct App;

// The focus-gain and after-restore rescan: lists items/ without the lock, syncs under it in
// batches (sync_library_in_batches), then emits and starts the jobs of changed items when rows
// changed.
void rescan_library(App& app);

struct ItemsChangedEvent {
  std::optional<Item> saved;
  bool duplicate = false;
  uint64_t synced = 0;
  bool quiet = false;
};

// {"saved","duplicate","synced","quiet"} in that order, then {"moved": {old id: new id}} when
// files were renamed.
// Item files another program renamed: (old id, new id).
using MovedItems = std::vector<std::pair<std::string, std::string>>;
std::string serialize_items_changed(const ItemsChangedEvent& event, const MovedItems& moved = {});
void emit_items_changed(App& app, const ItemsChangedEvent& event, const MovedItems& moved = {});
// emit_items_changed, then the semantic index, caption, site-icons and colours jobs.
void announce_items_changed(App& app, const ItemsChangedEvent& event, const MovedItems& moved = {});

}  // namespace pebblenook
