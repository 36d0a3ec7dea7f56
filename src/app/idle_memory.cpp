#include "app/idle_memory.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

#include "core/memory.h"

namespace pebblenook {

IdleMemory::IdleMemory(AppState& state, std::chrono::milliseconds quiet) : state_(state), quiet_(quiet) {
  thread_ = std::thread([this] { run(); });
}

IdleMemory::~IdleMemory() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  state_.interrupt_waits();
  thread_.join();
}

bool IdleMemory::sleep_quiet() {
  std::unique_lock lock(mu_);
  return !wake_.wait_for(lock, quiet_, [this] { return stop_.load(); });
}

void IdleMemory::run() {
  uint64_t seen = state_.releases();
  for (;;) {
    // Rested once a whole quiet span passed without a release. A holder that keeps the lock all
    // that time is waited for below, and what it read is given back as soon as it lets go.
    for (;;) {
      if (!sleep_quiet()) return;
      const uint64_t now = state_.releases();
      if (now == seen) break;
      seen = now;
    }
    {
      auto locked = state_.lock();
      sqlite3_db_release_memory(locked->db.raw());
    }
    give_back_free_memory();
    if (given_back_++ == 0 && std::getenv("PEBBLENOOK_STARTUP_TRACE"))
      std::fprintf(stderr, "startup: memory given back at the first rest\n");
    // The release above was this thread's own: only the next one is someone else's work.
    seen = state_.wait_for_release(state_.releases(), stop_);
    if (stop_) return;
  }
}

}  // namespace pebblenook
