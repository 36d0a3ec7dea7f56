#pragma once
// Commands about the library folder: where it is, showing it, switching it, and the setup guide's
// choices.
#include <string>

#include "core/result.h"

namespace pebblenook {

struct App;
class CommandTable;

// Opens dir completely (outside the state lock), allows its assets folder, remembers it in the
// config folder's "library_path.txt", then puts it in place of the open library, announces the
// change and starts the background work. dir must have been offered. Switches run one at a time.
Status set_library_dir(App& app, const std::string& dir);

// get_library_dir, open_library_folder, set_library_dir, setup_status and pick_library_dir.
void register_library_location_commands(CommandTable& table);

}  // namespace pebblenook
