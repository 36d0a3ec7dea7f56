#include "app/jobs/library_sync.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/app.h"
#include "app/jobs/items_changed.h"
#include "app/jobs/jobs.h"
#include "core/threads.h"
#include "library/index_sync.h"
#include "library/library_path.h"
#include "search/fts_rank.h"
#include "search/semantic.h"

namespace pebblenook {

void LibrarySync::first_page_answered() {
  {
    std::lock_guard lock(mu_);
    if (first_page_) return;
    first_page_ = true;
  }
  changed_.notify_all();
}

void LibrarySync::wait_for_first_page(std::chrono::milliseconds at_most) {
  std::unique_lock lock(mu_);
  changed_.wait_for(lock, at_most, [this] { return first_page_; });
}

bool LibrarySync::start_sync_running() {
  std::lock_guard lock(mu_);
  return start_sync_running_;
}

void LibrarySync::start_sync_began() {
  std::lock_guard lock(mu_);
  start_sync_running_ = true;
}

void LibrarySync::start_sync_ended() {
  {
    std::lock_guard lock(mu_);
    start_sync_running_ = false;
  }
  changed_.notify_all();
}

void LibrarySync::wait_for_start_sync() {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [this] { return !start_sync_running_; });
}

Result<int64_t> sync_library_in_batches(App& app, const std::string& root,
                                        const std::function<void(int64_t)>& progress) {
  std::lock_guard one_at_a_time(app.library_sync->one_at_a_time());
  // Listing a large folder takes a while; commands go on meanwhile.
  auto listing = scan_item_files((std::filesystem::path(root) / "items").string());
  if (!listing) return make_error(listing.error());

  Result<IndexStamps> stamps = IndexStamps{};
  {
    auto locked = app.state.lock();
    if (!same_path(locked->root, root)) return int64_t{0};  // switched while the folder was listed
    stamps = read_index_stamps(*locked);
  }
  if (!stamps) return make_error(stamps.error());
  auto plan = plan_index_sync(std::move(*stamps), *listing);
  listing->clear();

  int64_t changed = 0;
  std::vector<ItemListing> batches;
  for (auto& entry : plan.changed) {
    if (batches.empty() || batches.back().size() == SYNC_BATCH_FILES) batches.emplace_back().reserve(SYNC_BATCH_FILES);
    batches.back().insert(std::move(entry));
  }
  plan.changed.clear();
  for (const ItemListing& batch : batches) {
    Result<int64_t> synced = int64_t{0};
    {
      auto locked = app.state.lock();
      if (!same_path(locked->root, root)) return changed;
      // Each batch looks at the rows of its files again under the lock: a save or an edit since
      // the plan is neither undone nor written twice.
      synced = sync_index_with_files(*locked, batch, SyncScope::listed_files);
    }
    if (!synced) return make_error(synced.error());
    changed += *synced;
    if (*synced > 0 && progress) progress(changed);
  }
  if (!plan.unlisted.empty()) {
    Result<int64_t> dropped = int64_t{0};
    {
      auto locked = app.state.lock();
      if (!same_path(locked->root, root)) return changed;
      dropped = drop_rows_without_files(*locked, plan.unlisted);
    }
    if (!dropped) return make_error(dropped.error());
    changed += *dropped;
  }
  return changed;
}

namespace {

// A damaged index that opened cleanly shows at the first sync: it is set aside and rebuilt, and the
// rebuilt one takes the place of the open library (as a switch to the same folder would).
Result<int64_t> rebuild_damaged_index(App& app, const std::string& root) {
  std::lock_guard switching(app.state.switch_mutex());
  {
    auto locked = app.state.lock();
    if (!same_path(locked->root, root)) return int64_t{0};
  }
  auto rebuilt = open_library(root, app.data_dir, app.clock);
  if (!rebuilt) return make_error(rebuilt.error());
  attach_vector_index(*rebuilt);
  attach_doc_lengths(*rebuilt);
  Library old;
  {
    auto locked = app.state.lock();
    old = locked.replace_library(std::move(*rebuilt));
  }
  return int64_t{1};
}

void start_background_jobs(App& app) {
  start_ocr_job(app);
  start_previews_job(app);
  start_site_icons_job(app);
  start_semantic_index_job(app);
  start_caption_job(app);
  start_colors_job(app);
  app.jobs.start(app, JobId::ColorsBackfill);
}

}  // namespace

void start_library_sync(App& app, std::chrono::milliseconds first_page_wait) {
  std::shared_ptr<LibrarySync> sync = app.library_sync;  // outlives the thread's last word
  sync->start_sync_began();
  spawn_thread([&app, sync, first_page_wait] {
    sync->wait_for_first_page(first_page_wait);
    std::string root;
    {
      auto locked = app.state.lock();
      root = locked->root;
    }
    auto leftovers = find_leftover_temporary_files(root);
    if (!leftovers.empty()) {
      auto locked = app.state.lock();
      if (same_path(locked->root, root)) remove_leftover_temporary_files(leftovers);
    }
    // A long first sync (a new index of a large library) shows its rows as they come, a refresh at
    // most every second; the window asks for no notice of them.
    auto last_event = std::chrono::steady_clock::now();
    auto progress = [&](int64_t rows) {
      const auto now = std::chrono::steady_clock::now();
      if (now - last_event < std::chrono::seconds(1)) return;
      last_event = now;
      emit_items_changed(app, {std::nullopt, false, static_cast<uint64_t>(rows), true});
    };
    auto synced = sync_library_in_batches(app, root, progress);
    if (!synced && is_damaged_index_error(synced.error())) synced = rebuild_damaged_index(app, root);
    {
      // What search keeps in memory is loaded from the synced index, once the window has its page.
      auto locked = app.state.lock();
      if (same_path(locked->root, root) && !locked->vectors && !locked->doc_lengths) {
        attach_vector_index(*locked);
        attach_doc_lengths(*locked);
      }
    }
    if (!synced)
      std::fprintf(stderr, "rescan failed: %s\n", synced.error().c_str());
    else if (*synced > 0)
      emit_items_changed(app, {std::nullopt, false, static_cast<uint64_t>(*synced), true});
    start_background_jobs(app);
    sync->start_sync_ended();
  });
}

}  // namespace pebblenook
