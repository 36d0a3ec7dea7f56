#pragma once
// Where the library lives: the folders the program has shown the user (the only ones a switch
// accepts) and how many items a folder's library holds.
#include <cstdint>
#include <string>

#include "core/result.h"

namespace pebblenook {

// Adds the folder text to the process-wide list of offered folders unless an equal text is there.
void offer_library_dir(const std::string& dir);
// Exact-text membership: no case folding, no separator normalisation.
bool library_dir_offered(const std::string& dir);

// How many items a library in folder holds: the "*.md" entries directly in its items/ (0 when
// that cannot be listed), at least 1 when a "library.db" sits in the folder.
uint64_t library_marker_check(const std::string& folder);

}  // namespace pebblenook
