#pragma once
// The sync of the index with the item files as the window sees it: the files are listed without
// the lock, and the rows are written in batches, each under the lock in a transaction of its own,
// so the window's commands get the lock between two batches. The library opened at start is synced
// this way once the window has its first page, from the index as it was left.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/jobs/items_changed.h"
#include "core/result.h"

namespace pebblenook {

struct App;

// What the start and every sync of the open library share; one per application.
class LibrarySync {
 public:
  // The window's first page of items has been answered.
  void first_page_answered();
  // Waits until the first page was answered, for at most the given time.
  void wait_for_first_page(std::chrono::milliseconds at_most);

  // True while the first sync of the library opened at start has not ended (whether it changes
  // rows or not, and also when it fails).
  bool start_sync_running();
  void start_sync_began();
  void start_sync_ended();
  // Tests: waits until the first sync ended.
  void wait_for_start_sync();

  // Held for a whole sync: two syncs of one library never write the same rows at once.
  std::mutex& one_at_a_time() { return one_at_a_time_; }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  bool first_page_ = false;
  bool start_sync_running_ = false;
  std::mutex one_at_a_time_;
};

// Brings the index of the open library in line with root/items in batches (see above). After a
// batch that changed rows, progress(rows so far) is called outside the lock. Stops with 0 rows more
// when the open library is no longer root (switched meanwhile). Answers the rows changed.
// Files another program renamed are told in `moved` (old id, new id) when asked for: a file gone
// from the folder whose text (kind, title and body) a file new to the index holds, among a few.
Result<int64_t> sync_library_in_batches(App& app, const std::string& root,
                                        const std::function<void(int64_t)>& progress = nullptr,
                                        MovedItems* moved = nullptr);

// The full-text merges that the commits since the last ones left, in holds of their own (the index
// merges nothing inside a commit): a run after changes keeps the full-text index in few segments.
// Does nothing while a sync has the merges deferred; that sync finishes them.
void full_text_merges_job(App& app);
void start_full_text_merges_job(App& app);

// The first sync of the library opened at start, on a thread of its own: it waits for the window's
// first page (at most first_page_wait), syncs, attaches what search keeps in memory (vectors,
// document lengths), announces the change when rows changed (quiet: the files changed while the
// program was closed) and then starts the background jobs, which work from the synced index.
void start_library_sync(App& app, std::chrono::milliseconds first_page_wait);

}  // namespace pebblenook
