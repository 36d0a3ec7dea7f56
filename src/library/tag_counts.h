#pragma once
// The tags in use in the indexed items, with how many items carry each.
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"

namespace pebblenook {

struct Library;

struct TagCount {
  std::string tag;
  uint64_t count = 0;
};

// Every tag of every indexed item (split at Unicode white space, compared byte for byte) with its
// count, most used first, equal counts by ascending bytes. The caller holds the AppState lock.
Result<std::vector<TagCount>> tag_counts_query(const Library& library);
// Its statement: one row per tag in use.
extern const char* const TAG_COUNTS;

}  // namespace pebblenook
