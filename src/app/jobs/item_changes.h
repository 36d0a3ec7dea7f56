#pragma once
// The item file changes a job prepared without the lock, moved into place a hold bounded in time
// at a time.
#include <string>
#include <vector>

#include "library/item_change.h"

namespace pebblenook {

struct App;

// Publishes the changes in the library root, a job's hold (hold_budget.h) at a time, and makes each
// hold's moves durable after it; stops when another library is open. Answers for each change
// whether it was published (a file changed meanwhile keeps its text; the failure is logged).
std::vector<bool> publish_item_changes(App& app, const std::string& root, std::vector<PreparedItemChange>& changes);

}  // namespace pebblenook
