#pragma once
// What the program gives back once the library has rested for a while: the pages the library's
// connection keeps in its cache (up to 8 MB, read again by the next search from the system's file
// cache) and the free memory the allocator's arenas keep for threads that have gone quiet (the
// command pool's threads live for the whole process and never give theirs back on their own).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "app/app_state.h"

namespace pebblenook {

class IdleMemory {
 public:
  // Gives back once no holder has released the library lock for `quiet` after the last release,
  // then waits for the next release. The state must outlive this.
  IdleMemory(AppState& state, std::chrono::milliseconds quiet);
  ~IdleMemory();
  IdleMemory(const IdleMemory&) = delete;
  IdleMemory& operator=(const IdleMemory&) = delete;

  // How many times memory was given back so far.
  uint64_t given_back() const { return given_back_; }

 private:
  void run();
  // Sleeps for `quiet` unless stopped first; returns false when stopped.
  bool sleep_quiet();

  AppState& state_;
  const std::chrono::milliseconds quiet_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> given_back_{0};
  std::mutex mu_;
  std::condition_variable wake_;
  std::thread thread_;
};

// After this long without a release of the library lock, the program gives memory back.
constexpr std::chrono::milliseconds kIdleMemoryQuiet{10000};

}  // namespace pebblenook
