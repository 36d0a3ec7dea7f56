#pragma once
// The number of indexed items.
#include <cstdint>

#include "core/result.h"

namespace pebblenook {

struct Library;

// The number of items in the index, as the index keeps it (library/schema.cpp): one row read,
// none per item, in the state of the index the caller's connection sees (its own open
// transaction included). The caller holds the AppState lock.
Result<int64_t> item_count_query(const Library& library);
// Its statement: one row.
extern const char* const ITEM_COUNT;

}  // namespace pebblenook
