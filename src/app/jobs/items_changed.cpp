/*
 * Builds the "items-changed" event as JSON, sends it through the app's shell, and runs the rescan
 * that can lead to one. The text form and the emitted form come from the same builder, so their
 * fields agree. Announcing is emitting plus starting the jobs that work on changed items; the
 * rescan announces only when the sync reports changed rows.
 */
#include "app/jobs/items_changed.h"

#include <cstdio>
#include <utility>

#include "app/app.h"
#include "app/jobs/jobs.h"
#include "app/jobs/library_sync.h"

namespace pebblenook {

namespace {
nlohmann::ordered_json items_changed_json(const ItemsChangedEvent& event, const MovedItems& moved) {
  nlohmann::ordered_json json{
      {"saved", event.saved ? item_to_json(*event.saved) : nlohmann::ordered_json(nullptr)},
      {"duplicate", event.duplicate},
      {"synced", event.synced},
      {"quiet", event.quiet},
  };
  // The key is left out, not sent empty, when nothing was renamed; a pair (a, b) becomes {"a":
  // "b"} under it.
  if (!moved.empty()) {
    auto& names = json["moved"] = nlohmann::ordered_json::object();
    for (const auto& [from, to] : moved) names[from] = to;
  }
  return json;
}
}  // namespace

std::string serialize_items_changed(const ItemsChangedEvent& event, const MovedItems& moved) {
  // Bytes that are not valid UTF-8 become replacement characters; with the default handler dump
  // would throw.
  return items_changed_json(event, moved).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void emit_items_changed(App& app, const ItemsChangedEvent& event, const MovedItems& moved) {
  app.shell.emit("items-changed", items_changed_json(event, moved));
}

void announce_items_changed(App& app, const ItemsChangedEvent& event, const MovedItems& moved) {
  emit_items_changed(app, event, moved);
  start_full_text_merges_job(app);
  start_semantic_index_job(app);
  start_caption_job(app);
  start_site_icons_job(app);
  start_colors_job(app);
}

void rescan_library(App& app) {
  // The first sync after the start lists the folder after this was asked for (or is doing so):
  // this rescan comes after it, and finds only what changed since.
  app.library_sync->wait_for_start_sync();
  std::string root;
  {
    // Held only for the copy, since the sync takes the lock itself, a hold at a time.
    auto locked = app.state.lock();
    root = locked->root;
  }
  MovedItems moved;
  auto synced = sync_library_in_batches(app, root, nullptr, &moved);
  if (!synced) {
    std::fprintf(stderr, "rescan failed: %s\n", synced.error().c_str());
    return;
  }
  if (*synced > 0) announce_items_changed(app, {std::nullopt, false, static_cast<uint64_t>(*synced), false}, moved);
}

}  // namespace pebblenook
