#pragma once
// How much freed memory the allocator may keep. The program holds large, long-lived tables (the
// index's vectors, document lengths) beside bursts of short-lived work on background threads (a
// rescan, a job's run); glibc's defaults let those bursts leave tens of megabytes per thread
// arena resident long after they are freed.
#include <cstddef>

namespace pebblenook {

// Fixes the allocator's thresholds at start, before any thread runs: blocks from
// kMmapThreshold up get pages of their own that go back when freed, a heap gives back its
// free top past kTrimThreshold, and at most kArenas arenas serve the threads. (Left to
// itself, glibc raises both thresholds after the first large block is freed, after which a
// heap keeps up to 64 MiB of free top, and it makes an arena per thread up to eight per core.)
constexpr size_t kMmapThreshold = size_t{1} << 20;
constexpr size_t kTrimThreshold = size_t{2} << 20;
constexpr int kArenas = 4;
void limit_allocator_slack();

// Returns the free pages of every arena to the system. Called when a burst of work ends.
void give_back_free_memory();

}  // namespace pebblenook
