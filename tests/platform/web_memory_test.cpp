/*
 * Reads the memory pressure settings back through WebKit's getters, since its setters ignore
 * values out of range or order: the conservative threshold must stay below the strict one. The
 * caller frees the settings.
 */
#include "platform/web_memory.h"

#include <gtest/gtest.h>

namespace pebblenook::platform {
namespace {

TEST(WebMemory, EveryThresholdIsTakenAsAsked) {
  WebKitMemoryPressureSettings* settings = new_web_memory_settings();
  EXPECT_EQ(webkit_memory_pressure_settings_get_memory_limit(settings), 160u);
  EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_conservative_threshold(settings), 0.5);
  EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_strict_threshold(settings), 0.75);
  EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_poll_interval(settings), 5.0);
  webkit_memory_pressure_settings_free(settings);
}

}  // namespace
}  // namespace pebblenook::platform
