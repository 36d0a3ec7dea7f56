#pragma once
// The statements that background work (the jobs, the sync, the saves) and the window's commands
// that go through the whole library (the rules, the tag table) run under the library lock,
// each with the step of its plan that bounds its work, and the watch that keeps the list whole:
// in this test program every statement a labelled holder of the lock runs must be on the list.
#include <string>
#include <string_view>
#include <vector>

namespace pebblenook::testing {

struct HotQuery {
  const char* name;
  std::string sql;
  // The step of the plan that bounds its work; empty for a statement that reads no table (an
  // INSERT of values).
  const char* search;
};

std::vector<HotQuery> hot_queries();

// Whether sql, as a holder prepared it, is on the list or reads no table at all (the statements
// that begin, commit or roll back a transaction).
bool listed_under_lock(std::string_view sql);

// The statements watched holders ran in this program that are not listed, as
// "label: statement", each once; they are forgotten once taken.
std::vector<std::string> take_unlisted_statements();

}  // namespace pebblenook::testing
