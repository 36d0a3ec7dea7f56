#pragma once
// Start at login: an XDG autostart entry that starts the program hidden in the tray
// ($XDG_CONFIG_HOME/autostart/pebblenook.desktop, else ~/.config/autostart/...).
#include <string>
#include <string_view>

#include "core/result.h"

namespace pebblenook {

struct AutostartPlace {
  std::string entry_path;  // the .desktop file
  std::string executable;  // what it starts, with "--background"
};

// The file under the user's autostart folder and the running executable (/proc/self/exe).
Result<AutostartPlace> default_autostart_place();

// The Exec value that runs the executable with "--background": the path always in double quotes
// with the characters the Desktop Entry specification reserves escaped, "%" doubled, then escaped
// once more as a string value of the file, so no path can change the command or add arguments.
std::string autostart_exec_line(std::string_view executable);

// Writes the entry (on) or removes it (off; a missing entry counts as success). Turning it on
// rewrites an entry the user disabled in the desktop's startup settings.
Status set_autostart_entry(bool on, const AutostartPlace& place);
Status set_autostart_entry(bool on);

// Whether the entry exists and the desktop would run it: "Hidden=true" or
// "X-GNOME-Autostart-enabled=false" in its [Desktop Entry] group read as off. Never fails.
bool autostart_entry_enabled(const std::string& entry_path);

}  // namespace pebblenook
