#include "platform/web_memory.h"

namespace pebblenook::platform {

WebKitMemoryPressureSettings* new_web_memory_settings() {
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, 160);
  // WebKit refuses a conservative threshold at or above the strict one, and its strict default is
  // 0.5: the strict one is raised first.
  webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.75);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.5);
  webkit_memory_pressure_settings_set_poll_interval(pressure, 5);
  return pressure;
}

}  // namespace pebblenook::platform
