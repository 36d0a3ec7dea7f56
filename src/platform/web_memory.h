#pragma once
// How much memory the web process keeps before it gives some back.
#include <webkit2/webkit2.h>

namespace pebblenook::platform {

// The web process frees what it can spare (caches, dead objects, compiled code) when its own
// memory passes a threshold, once per crossing: past 80 MiB what it may rebuild cheaply, past
// 120 MiB everything it can. Left to WebKit, the limit is the machine's memory (up to 3 GiB), so a
// process that has grown is seldom asked to shrink. The caller frees the settings.
WebKitMemoryPressureSettings* new_web_memory_settings();

}  // namespace pebblenook::platform
