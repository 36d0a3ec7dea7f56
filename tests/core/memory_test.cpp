#include "core/memory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <thread>
#include <vector>

#include "core/threads.h"

namespace pebblenook {
namespace {

size_t resident_bytes() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return static_cast<size_t>(resident) * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

constexpr size_t kBurst = 96u << 20;

// A background burst as a rescan or a job's run makes one: a large block freed first (which, left
// to glibc, raises its thresholds so heaps keep up to 64 MiB of free top), then many small blocks,
// all freed but the last, which stays and pins the heap's top.
void* burst() {
  void* large = std::malloc(40u << 20);
  std::memset(large, 1, 40u << 20);
  std::free(large);
  std::vector<void*> blocks;
  for (size_t made = 0; made < kBurst; made += 1024) {
    blocks.push_back(std::malloc(1000));
    std::memset(blocks.back(), 1, 1000);
  }
  void* kept = blocks.back();
  blocks.pop_back();
  for (void* b : blocks) std::free(b);
  return kept;
}

TEST(Memory, AThreadsFreedBurstGoesBackToTheSystemWhenItEnds) {
  limit_allocator_slack();
  const size_t before = resident_bytes();
  std::latch done(1);
  void* kept = nullptr;
  spawn_thread([&] {
    kept = burst();
    done.count_down();
  });
  done.wait();
  // The thread gives its memory back after its body returns: wait for that (at most 30 s).
  size_t now = resident_bytes();
  for (int i = 0; i < 3000 && now > before + kBurst / 4; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    now = resident_bytes();
  }
  EXPECT_LT(now, before + kBurst / 4) << "resident before " << before << ", after " << now;
  std::free(kept);
}

TEST(Memory, GivingBackReleasesFreeBlocksBelowALiveOne) {
  limit_allocator_slack();
  const size_t before = resident_bytes();
  void* kept = nullptr;
  std::thread([&] { kept = burst(); }).join();
  give_back_free_memory();
  const size_t now = resident_bytes();
  EXPECT_LT(now, before + kBurst / 4) << "resident before " << before << ", after " << now;
  std::free(kept);
}

}  // namespace
}  // namespace pebblenook
