#pragma once
// The wall clock, passed in wherever behaviour depends on the time so tests can set it.
#include <chrono>
#include <cstdint>

namespace pebblenook {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since 1970-01-01 UTC.
  virtual int64_t now_ms() const = 0;
  // Nanoseconds since 1970-01-01 UTC.
  virtual int64_t now_ns() const { return now_ms() * 1'000'000; }
};

class SystemClock final : public Clock {
 public:
  int64_t now_ms() const override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }
  int64_t now_ns() const override {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  }
};

// The process-wide system clock.
const Clock& system_clock();

}  // namespace pebblenook
