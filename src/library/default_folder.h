#pragma once
// Where the library lives when the user has not chosen a folder.
#include <string>

#include "core/result.h"

namespace pebblenook {

// "BrightFold" inside parent when that holds a folder "items" (links followed), else "pebblenook"
// inside parent, existing or not. Creates nothing.
std::string library_folder_in(const std::string& parent);

// library_folder_in of the user's Documents folder, else of the home folder; "no Documents or home
// directory" when neither is known.
Result<std::string> default_library_dir();

}  // namespace pebblenook
