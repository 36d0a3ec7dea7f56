#pragma once
// The index's write-ahead log is copied back into the database file from a thread and a connection
// of its own. SQLite would otherwise do it inside the commit that takes the log past 1,000 pages,
// and that commit runs under the library lock: the copy and its disk syncs took seconds on a busy
// machine, and every save and window command waited for it.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "library/db.h"

namespace pebblenook {

struct CheckpointPages {
  // The thread copies the log back once a commit leaves this many pages in it (SQLite's own mark).
  int background = 1000;
  // From this many pages on, the committing connection copies the log back itself, as SQLite
  // would have. While commits come back to back the log may never be wholly copied when a write
  // starts, the only moment it can start over from its beginning; this keeps it from growing
  // without end.
  int bound = 16384;
};

class IndexCheckpoints {
 public:
  // Takes over the checkpoints of db (an index in write-ahead mode): its commits no longer copy the
  // log back below `pages.bound`. The thread and its connection start at the first commit that
  // asks for a checkpoint. Keeps the connection open until destroyed; the destruction stops the
  // thread and must come while no other thread uses db.
  explicit IndexCheckpoints(Db db, CheckpointPages pages = {});
  ~IndexCheckpoints();
  IndexCheckpoints(const IndexCheckpoints&) = delete;
  IndexCheckpoints& operator=(const IndexCheckpoints&) = delete;

  // Checkpoints the thread has finished.
  uint64_t finished();
  // Waits until the thread has finished more than `seen` checkpoints; answers the count.
  uint64_t wait_for_checkpoint(uint64_t seen);

  // While a HoldOff lives, the thread starts no checkpoint (for tests of what the commits do).
  class HoldOff {
   public:
    explicit HoldOff(IndexCheckpoints& owner);
    ~HoldOff();
    HoldOff(const HoldOff&) = delete;
    HoldOff& operator=(const HoldOff&) = delete;

   private:
    IndexCheckpoints& owner_;
  };

 private:
  static int committed(void* self, sqlite3* db, const char* name, int pages) noexcept;
  void run();

  Db db_;             // the connection whose commits call committed(); shared, so it outlives this
  std::string path_;  // of its file
  CheckpointPages pages_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::condition_variable done_;
  bool wanted_ = false;
  bool stopping_ = false;
  int held_off_ = 0;
  uint64_t finished_ = 0;
  std::thread thread_;
};

}  // namespace pebblenook
