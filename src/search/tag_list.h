#pragma once
// Every tag of the library, once each.
#include <string>
#include <vector>

#include "core/result.h"
#include "library/library.h"
#include "library/tag_counts.h"

namespace pebblenook {

// The tags of the rows of the kept tag table, as stored (case kept), each once, in the rows' order
// (ascending bytes when the rows come from read_tag_rows).
std::vector<std::string> tag_names(const std::vector<TagRow>& rows);

// The whole list read at once, for a caller that holds the lock anyway (tests); the program reads
// it a hold at a time (app/tag_table_read.h).
Result<std::vector<std::string>> distinct_tags(const Library& library);

}  // namespace pebblenook
