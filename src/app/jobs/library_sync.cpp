#include "app/jobs/library_sync.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <future>
#include <iterator>
#include <system_error>
#include <span>
#include <memory>
#include <vector>

#include "app/app.h"
#include "app/command_trace.h"
#include "app/jobs/hold_budget.h"
#include "app/jobs/items_changed.h"
#include "app/jobs/jobs.h"
#include "core/threads.h"
#include "library/index_sync.h"
#include "library/index_writing.h"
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

namespace {

using SteadyClock = std::chrono::steady_clock;

// Files read ahead of their writing, at most: the rest wait for the next run.
constexpr size_t READ_RUN_FILES = 1024;

// How long one hold of the sync aims to last: as long as a job's, since the window's commands wait
// for the hold under way. The work of the next hold is sized from what the last ones wrote in their
// time, never by a count of files; while the window is being used, a hold takes its share of that.
constexpr std::chrono::milliseconds SYNC_HOLD_TARGET = kJobHoldBudget;

double hold_share(const AppState& state) {
  return static_cast<double>(hold_budget(state).count()) / static_cast<double>(SYNC_HOLD_TARGET.count());
}

// Between two holds: the threads that asked for the lock meanwhile (a save, a job, a command) take
// it before the sync does again, so they wait for one hold at most, not for the whole sync.
void let_waiters_go(AppState& state) {
  const uint64_t seen = state.releases();
  if (state.waiting() == 0) return;
  static const std::atomic<bool> never{false};
  state.wait_for_release(seen, never);
}

// How much work the next hold takes, learnt from what the last ones did in their time, so that a
// hold lasts about SYNC_HOLD_TARGET whatever the rows weigh and however busy the machine is.
class HoldSizer {
 public:
  HoldSizer(double first, double least, double most) : next_(first), least_(least), most_(most) {}
  // The work of the next hold: all the learnt amount, or its share while the window is being used.
  double next(const AppState& state) const { return std::max(1.0, next_ * hold_share(state)); }
  void took(double work, SteadyClock::duration elapsed) {
    const double ms = std::max(0.5, std::chrono::duration<double, std::milli>(elapsed).count());
    const double fits = work / ms * static_cast<double>(SYNC_HOLD_TARGET.count());
    // Grows by half at most a hold (one quick hold says little), shrinks at once.
    next_ = std::clamp(std::min(fits, next_ * 1.5), least_, most_);
  }

 private:
  double next_, least_, most_;
};

// Rows of a sync from which the full-text merges wait until its rows are written.
constexpr size_t DEFERRED_MERGE_FILES = 1024;

// The full-text merges left to do, in holds sized by time. After a sync (after_sync), the merges
// it deferred (this one, or one cut short before) are finished and the everyday settings put in
// place; each hold's merge is written whole or not at all, so a sync cut short here leaves the
// merges deferred, for the next to finish. Otherwise nothing is done while merges are deferred: the
// sync that deferred them finishes them.
Status merge_full_text_in_holds(App& app, const std::string& root, bool after_sync) {
  HoldSizer pages(32, 4, 65536);  // full-text pages merged a hold
  for (bool first = true;; first = false) {
    if (!first) let_waiters_go(app.state);
    auto locked = app.state.lock();
    if (!same_path(locked->root, root)) return {};
    if (first && !after_sync) {
      auto deferred = full_text_merges_deferred(*locked);
      if (!deferred) return make_error(deferred.error());
      if (*deferred) return {};
    }
    const auto began = SteadyClock::now();
    const double asked = pages.next(app.state);
    auto more = merge_full_text(*locked, static_cast<int64_t>(asked));
    if (!more) return make_error(more.error());
    pages.took(asked, SteadyClock::now() - began);
    if (!*more) return after_sync ? end_deferred_merges(*locked) : Status{};
  }
}

// Renamed files are looked for only among this many gone and new ones: a rename is a few files.
constexpr size_t MOVE_CANDIDATES = 32;

// The new ids whose row holds the text of a row whose file is gone: the same item, renamed.
void find_moved_items(const Library& library, const std::vector<std::string>& gone, std::vector<std::string>& new_ids,
                      MovedItems& moved) {
  for (const auto& old_id : gone) {
    auto old_item = load_item_full(library, old_id);
    if (!old_item) continue;
    for (auto it = new_ids.begin(); it != new_ids.end(); ++it) {
      auto item = load_item_full(library, *it);
      if (item && item->kind == old_item->kind && item->title == old_item->title &&
          item->content == old_item->content) {
        moved.emplace_back(old_id, *it);
        new_ids.erase(it);
        break;
      }
    }
  }
}

}  // namespace

Result<int64_t> sync_library_in_batches(App& app, const std::string& root, const std::function<void(int64_t)>& progress,
                                        MovedItems* moved) {
  std::lock_guard one_at_a_time(app.library_sync->one_at_a_time());
  const command_trace::Label traced("sync");
  // Listing a large folder takes a while; commands go on meanwhile.
  auto listing = scan_item_files((std::filesystem::path(root) / "items").string());
  if (!listing) return make_error(listing.error());

  // The index's stamps, in holds: a library of a million rows is not read in one.
  IndexStamps stamps;
  for (bool done = false; !done;) {
    if (!stamps.empty()) let_waiters_go(app.state);
    auto locked = app.state.lock();
    if (!same_path(locked->root, root)) return int64_t{0};  // switched while the folder was listed
    const std::string after = stamps.empty() ? std::string() : stamps.back().first;
    auto read = read_index_stamps_after(*locked, after, SteadyClock::now() + hold_budget(app.state), stamps);
    if (!read) return make_error(read.error());
    done = *read;
  }
  // Ids new to the index, for telling renamed files (stamps are in id order).
  std::vector<std::string> new_ids;
  if (moved)
    for (const auto& [id, file] : *listing)
      if (!std::binary_search(stamps.begin(), stamps.end(), std::make_pair(id, FileStamp{}),
                              [](const auto& a, const auto& b) { return a.first < b.first; }))
        if (new_ids.size() <= MOVE_CANDIDATES) new_ids.push_back(id);
  auto plan = plan_index_sync(std::move(stamps), *listing);
  listing->clear();

  // The changed files are read a run at a time without the lock, then written in holds. Each hold
  // looks at the rows of its files again: a save or an edit since the plan is neither undone nor
  // written twice.
  std::vector<std::pair<std::string, ListedFile>> changed_files(std::make_move_iterator(plan.changed.begin()),
                                                                std::make_move_iterator(plan.changed.end()));
  plan.changed.clear();
  // In id order: an id begins with the item's date, so the rows go in at the end of the indexes on
  // the id, the stamps and the date rather than all over them, and each hold's commit writes
  // fewer pages.
  std::sort(changed_files.begin(), changed_files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  if (changed_files.size() >= DEFERRED_MERGE_FILES) {
    let_waiters_go(app.state);
    auto locked = app.state.lock();
    if (!same_path(locked->root, root)) return int64_t{0};
    if (auto deferred = defer_full_text_merges(*locked); !deferred) return make_error(deferred.error());
  }
  int64_t changed = 0;
  HoldSizer text_budget(256.0 * 1024, 1, 256.0 * 1024 * 1024);  // bytes of row text a hold
  // The next run is read while this one is written.
  auto read_run = [&](size_t run) {
    const size_t run_end = std::min(changed_files.size(), run + READ_RUN_FILES);
    std::vector<std::pair<std::string, ListedFile>> to_read(std::make_move_iterator(changed_files.begin() + run),
                                                            std::make_move_iterator(changed_files.begin() + run_end));
    return read_item_files(root, std::move(to_read));
  };
  auto start_reading = [&](size_t run) {
    try {
      return std::async(std::launch::async, [&read_run, run] {
        // The reading yields the processor to the window (its threads inherit this): on a busy
        // machine it was as many threads as processors beside the window's one.
        (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
        return read_run(run);
      });
    } catch (const std::system_error&) {
      return std::async(std::launch::deferred, read_run, run);  // no thread to be had: read when needed
    }
  };
  std::future<std::vector<ReadItemFile>> next_run;
  if (!changed_files.empty()) next_run = start_reading(0);
  for (size_t run = 0; run < changed_files.size(); run += READ_RUN_FILES) {
    std::vector<ReadItemFile> read = next_run.get();
    if (run + READ_RUN_FILES < changed_files.size()) next_run = start_reading(run + READ_RUN_FILES);
    for (size_t from = 0; from < read.size();) {
      size_t to = from;
      double bytes = 0;
      const double hold_bytes = text_budget.next(app.state);
      while (to < read.size() && (to == from || bytes + read[to].text_bytes <= hold_bytes))
        bytes += static_cast<double>(read[to++].text_bytes);
      Result<int64_t> synced = int64_t{0};
      let_waiters_go(app.state);
      {
        auto locked = app.state.lock();
        if (!same_path(locked->root, root)) return changed;
        const auto began = SteadyClock::now();
        synced = write_read_item_files(*locked, std::span(read).subspan(from, to - from));
        text_budget.took(bytes, SteadyClock::now() - began);
      }
      if (!synced) return make_error(synced.error());
      changed += *synced;
      if (*synced > 0 && progress) progress(changed);
      from = to;
    }
  }

  // Rows whose files are gone, a few at a time: each delete takes the row's words out of the
  // full-text index.
  HoldSizer drop_budget(64, 1, 65536);  // rows a hold
  for (size_t from = 0; from < plan.unlisted.size();) {
    const size_t count = std::min(plan.unlisted.size() - from, static_cast<size_t>(drop_budget.next(app.state)));
    const std::vector<std::string> ids(plan.unlisted.begin() + static_cast<std::ptrdiff_t>(from),
                                       plan.unlisted.begin() + static_cast<std::ptrdiff_t>(from + count));
    Result<int64_t> dropped = int64_t{0};
    let_waiters_go(app.state);
    {
      auto locked = app.state.lock();
      if (!same_path(locked->root, root)) return changed;
      const auto began = SteadyClock::now();
      if (moved && !new_ids.empty() && new_ids.size() <= MOVE_CANDIDATES && plan.unlisted.size() <= MOVE_CANDIDATES)
        find_moved_items(*locked, ids, new_ids, *moved);
      dropped = drop_rows_without_files(*locked, ids);
      drop_budget.took(static_cast<double>(count), SteadyClock::now() - began);
    }
    if (!dropped) return make_error(dropped.error());
    changed += *dropped;
    from += count;
  }
  if (auto merged = merge_full_text_in_holds(app, root, true); !merged) return make_error(merged.error());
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

void full_text_merges_job(App& app) {
  std::string root;
  {
    auto locked = app.state.lock();
    root = locked->root;
  }
  if (auto merged = merge_full_text_in_holds(app, root, false); !merged)
    std::fprintf(stderr, "full-text merges failed: %s\n", merged.error().c_str());
}

void start_full_text_merges_job(App& app) { app.jobs.start(app, JobId::FullTextMerges); }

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
