#pragma once
// The tray icon (Ayatana AppIndicator, which falls back to an XEmbed icon by itself) with its menu
// "Open pebblenook" / separator / "Quit pebblenook", translated through translate().
#include "core/result.h"

namespace pebblenook {
struct App;
}

namespace pebblenook::platform {

class GtkShell;

Status create_tray(GtkShell& shell, App& app);

}  // namespace pebblenook::platform
