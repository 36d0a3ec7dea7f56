#pragma once
// The quick-capture hotkey Alt+Shift+L (keybinder, X11 only).
#include "core/result.h"

namespace pebblenook {
struct App;
}

namespace pebblenook::platform {

// Binds the key for the life of the process; on a press, shows the window and emits
// "quick-capture" with a null payload.
Status install_quick_capture_hotkey(App& app);

}  // namespace pebblenook::platform
