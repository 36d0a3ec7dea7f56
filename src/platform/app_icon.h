#pragma once
// The program's own icon, compiled into the executable (data/icons): the default icon of its
// windows and the picture of its tray icon.
#include <string>

#include "core/result.h"

namespace pebblenook::platform {

// The name the icon has in the icon theme (the desktop entry's Icon, the tray icon's name).
inline constexpr const char* kAppIconName = "pebblenook";

// Makes the icon, in every size the executable holds, the default icon of the program's windows.
// False when the icon could not be loaded (the windows then keep the theme's default).
bool use_app_icon_for_windows();

// The icon's PNG at size x size pixels (16, 32, 48, 64, 128 or 256); empty for another size.
std::string app_icon_png(int size);

// The tray icon is shown by another program, which finds it by name in a folder: writes the icon
// as folder/pebblenook.png (only when the file there differs) and answers the folder.
Result<std::string> write_tray_icon(const std::string& folder);

// The folder for the tray icon: the user's runtime folder (else the cache folder) plus the
// program's identifier.
std::string tray_icon_folder();

}  // namespace pebblenook::platform
