#include "library/index_checkpoints.h"

#include <string>
#include <utility>

namespace pebblenook {

IndexCheckpoints::IndexCheckpoints(Db db, CheckpointPages pages) : db_(std::move(db)), pages_(pages) {
  if (!db_) return;
  const char* file = sqlite3_db_filename(db_.raw(), "main");
  path_ = file ? file : "";
  sqlite3_wal_hook(db_.raw(), committed, this);
}

IndexCheckpoints::~IndexCheckpoints() {
  if (db_) sqlite3_wal_hook(db_.raw(), nullptr, nullptr);
  {
    std::lock_guard guard(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

int IndexCheckpoints::committed(void* self, sqlite3* db, const char* name, int pages) noexcept {
  auto& owner = *static_cast<IndexCheckpoints*>(self);
  if (pages >= owner.pages_.bound) {
    // Best effort, as SQLite's own: a checkpoint that cannot finish now is done by a later one.
    (void)sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
  }
  if (pages < owner.pages_.background) return SQLITE_OK;
  {
    std::lock_guard guard(owner.mu_);
    owner.wanted_ = true;
    if (!owner.thread_.joinable()) {
      try {
        owner.thread_ = std::thread([&owner] { owner.run(); });
      } catch (...) {
        // No thread to be had: the log is copied back when it reaches the bound.
      }
    }
  }
  owner.wake_.notify_all();
  return SQLITE_OK;
}

void IndexCheckpoints::run() {
  // A connection of its own: the library's may only be used under the library lock. Opened on the
  // same file, without the application's functions, which a checkpoint never needs.
  sqlite3* own = nullptr;
  if (sqlite3_open_v2(path_.c_str(), &own, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(own);
    own = nullptr;
  }
  // A connection learns that the file is written ahead at its first read; until then a
  // checkpoint on it does nothing.
  if (own && sqlite3_exec(own, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(own);
    own = nullptr;
  }
  std::unique_lock guard(mu_);
  for (;;) {
    wake_.wait(guard, [this] { return stopping_ || (wanted_ && held_off_ == 0); });
    if (stopping_) break;
    wanted_ = false;
    guard.unlock();
    // Passive: copies what no reader still needs and never waits for the library's connection,
    // which goes on committing meanwhile. Busy (another checkpoint running) is left to the next.
    if (own) (void)sqlite3_wal_checkpoint_v2(own, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    guard.lock();
    ++finished_;
    done_.notify_all();
  }
  guard.unlock();
  sqlite3_close_v2(own);
}

uint64_t IndexCheckpoints::finished() {
  std::lock_guard guard(mu_);
  return finished_;
}

uint64_t IndexCheckpoints::wait_for_checkpoint(uint64_t seen) {
  std::unique_lock guard(mu_);
  done_.wait(guard, [&] { return finished_ > seen; });
  return finished_;
}

IndexCheckpoints::HoldOff::HoldOff(IndexCheckpoints& owner) : owner_(owner) {
  std::lock_guard guard(owner_.mu_);
  ++owner_.held_off_;
}

IndexCheckpoints::HoldOff::~HoldOff() {
  {
    std::lock_guard guard(owner_.mu_);
    --owner_.held_off_;
  }
  owner_.wake_.notify_all();
}

}  // namespace pebblenook
