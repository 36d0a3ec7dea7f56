#include "app/jobs/items_changed.h"

#include <cstdio>
#include <filesystem>

#include "app/app.h"
#include "app/jobs/jobs.h"
#include "library/index_sync.h"

namespace pebblenook {

namespace {
nlohmann::ordered_json items_changed_json(const ItemsChangedEvent& event) {
  return nlohmann::ordered_json{
      {"saved", event.saved ? item_to_json(*event.saved) : nlohmann::ordered_json(nullptr)},
      {"duplicate", event.duplicate},
      {"synced", event.synced},
      {"quiet", event.quiet},
  };
}
}  // namespace

std::string serialize_items_changed(const ItemsChangedEvent& event) {
  return items_changed_json(event).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void emit_items_changed(App& app, const ItemsChangedEvent& event) {
  app.shell.emit("items-changed", items_changed_json(event));
}

void announce_items_changed(App& app, const ItemsChangedEvent& event) {
  emit_items_changed(app, event);
  start_semantic_index_job(app);
  start_caption_job(app);
  start_site_icons_job(app);
  start_colors_job(app);
}

void rescan_library(App& app) {
  std::string root;
  {
    auto locked = app.state.lock();
    root = locked->root;
  }
  // Listing a large folder takes a while; commands go on meanwhile.
  auto listing = scan_item_files((std::filesystem::path(root) / "items").string());
  Result<int64_t> synced = int64_t{0};
  if (!listing) {
    synced = make_error(listing.error());
  } else {
    auto locked = app.state.lock();
    // The library may have been switched while the folder was listed.
    if (same_path(locked->root, root)) synced = sync_index_with_files(*locked, *listing);
  }
  if (!synced) {
    std::fprintf(stderr, "rescan failed: %s\n", synced.error().c_str());
    return;
  }
  if (*synced > 0) announce_items_changed(app, {std::nullopt, false, static_cast<uint64_t>(*synced), false});
}

}  // namespace pebblenook
