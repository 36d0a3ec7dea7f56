#pragma once
// The semantic index job: embeds every item whose text is new or changed into the vectors table,
// pass after pass until a pass finds nothing it has not tried, reporting "indexing" and then
// "ready" (or "error") as the status of search by meaning.
#include <functional>

#include "ai/semantic_search.h"
#include "library/library.h"

namespace pebblenook::ai {

// Runs the function on the open library under the application's lock.
using WithLibrary = std::function<void(const std::function<void(Library&)>&)>;

// The library lock is held only to select, count and store one vector; the model slot only to
// load or embed: never both at once.
void semantic_index_job(SemanticSearch& ai, Shell& shell, const WithLibrary& with_library);

}  // namespace pebblenook::ai
