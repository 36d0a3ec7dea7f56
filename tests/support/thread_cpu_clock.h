#pragma once
// The processor time the calling thread has used, in nanoseconds. Work measured with it does not
// grow when other programs keep the machine busy, as time on the wall clock does.
#include <time.h>

#include <cstdint>

namespace pebblenook::testing {

inline int64_t thread_cpu_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace pebblenook::testing
