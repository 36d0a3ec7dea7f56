#pragma once
// Every tag of the library, once each.
#include <string>
#include <vector>

#include "core/result.h"
#include "library/library.h"

namespace pebblenook {

// The tags of all items as stored (case kept), each once, in ascending byte order. A tags text
// with two spaces in a row yields no empty tag. The caller holds AppState.
Result<std::vector<std::string>> distinct_tags(const Library& library);
// Its statement: one row per tag in use.
extern const char* const TAGS_IN_USE;

}  // namespace pebblenook
