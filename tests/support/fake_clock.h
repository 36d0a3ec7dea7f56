#pragma once
// A clock that stands still until the test moves it.
#include <atomic>
#include <cstdint>

#include "core/clock.h"

namespace pebblenook::testing {

class FakeClock : public Clock {
 public:
  explicit FakeClock(int64_t now_ms = 1'700'000'000'000) : now_ms_(now_ms) {}
  int64_t now_ms() const override { return now_ms_.load(); }
  void set(int64_t ms) { now_ms_.store(ms); }
  void advance(int64_t ms) { now_ms_.fetch_add(ms); }

 private:
  std::atomic<int64_t> now_ms_;
};

}  // namespace pebblenook::testing
