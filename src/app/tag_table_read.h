#pragma once
// The kept tag table of the open library, read a hold of the library lock at a time: a library of
// a hundred thousand different tags is read in holds of a job's budget (jobs/hold_budget.h), each
// ending early when a window command waits, never in one hold of the whole table.
#include <string>
#include <vector>

#include "core/result.h"
#include "library/tag_counts.h"

namespace pebblenook {

struct App;

// Every row, in byte order of the tags. The holds go on after the last tag of the one before, so
// a tag added or removed between two holds may be in the answer or not; a library opened meanwhile
// is read from its start.
Result<std::vector<TagRow>> read_tag_table(App& app);

// The tags in use, as stored, in byte order (the tag list of the window and the extension, and the
// library's tags the suggestions look for).
Result<std::vector<std::string>> read_tags_in_use(App& app);

}  // namespace pebblenook
