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

// The file under the user's autostart folder and what it starts: the running executable
// (/proc/self/exe), or, when that lies in a versioned install, the install's `current` path, so
// that the next login starts whichever release is current then.
Result<AutostartPlace> default_autostart_place();
// What the entry starts when the program runs from `running` (a resolved path).
std::string autostart_program(const std::string& running);

// The Exec value that runs the executable with "--background": the path always in double quotes
// with the characters the Desktop Entry specification reserves escaped, "%" doubled, then escaped
// once more as a string value of the file, so no path can change the command or add arguments.
std::string autostart_exec_line(std::string_view executable);

// Writes the entry (on) or removes it (off; a missing entry counts as success). Turning it on
// rewrites an entry the user disabled in the desktop's startup settings.
Status set_autostart_entry(bool on, const AutostartPlace& place);
Status set_autostart_entry(bool on);

// An entry written by a release of this versioned install that names its own versions/ folder
// (older releases did) is pointed at `place.executable` instead; every other line stays as it is.
// An entry that names anything else, or that the user has edited, is left alone.
Status mend_autostart_entry(const AutostartPlace& place);
Status mend_autostart_entry();

// Whether the entry exists and the desktop would run it: "Hidden=true" or
// "X-GNOME-Autostart-enabled=false" in its [Desktop Entry] group read as off. Never fails.
bool autostart_entry_enabled(const std::string& entry_path);

}  // namespace pebblenook
