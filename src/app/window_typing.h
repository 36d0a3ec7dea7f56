#pragma once
// The window's unsaved typing at a way out: what the page handed over and could not store is
// written as recovered copies (see recovered_copies.h) before the program or its page goes.
#include <string>
#include <vector>

#include "app/recovered_copies.h"

namespace pebblenook {

struct App;

// The data folder, then the open library.
RecoveryPlaces recovery_places(App& app);
// Writes every draft the window still holds as a recovered copy; answers the paths written.
std::vector<std::string> recover_window_drafts(App& app);

}  // namespace pebblenook
