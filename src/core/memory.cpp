/*
 * Sets the process-wide malloc limits from the header's constants and trims free heap memory on
 * request.
 */
#include "core/memory.h"

#include <malloc.h>

namespace pebblenook {

void limit_allocator_slack() {
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMmapThreshold));
  ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kTrimThreshold));
  ::mallopt(M_ARENA_MAX, kArenas);
}

void give_back_free_memory() { ::malloc_trim(0); }

}  // namespace pebblenook
