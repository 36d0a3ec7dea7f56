#include "platform/hotkey.h"

#include <gdk/gdk.h>
#include <cstring>
#include <keybinder.h>

#include "app/app.h"

namespace pebblenook::platform {

namespace {

// keybinder calls back on the key press only, so a release never reaches this.
void on_quick_capture_hotkey(const char*, void* data) noexcept {
  auto* app = static_cast<App*>(data);
  app->shell.show_main_window();
  app->shell.emit("quick-capture", nullptr);
}

}  // namespace

Status install_quick_capture_hotkey(App& app) {
  // gdkx.h is not included: Xlib's "Status" macro would clash with ours.
  GdkDisplay* display = gdk_display_get_default();
  if (!display || std::strcmp(G_OBJECT_TYPE_NAME(display), "GdkX11Display") != 0)
    return make_error("global shortcuts need an X11 session");
  keybinder_init();
  // Without this, keybinder reads the accelerator "cooked" and the Shift-modified L never matches.
  keybinder_set_use_cooked_accelerators(FALSE);
  if (!keybinder_bind("<Alt><Shift>L", on_quick_capture_hotkey, &app))
    return make_error("Alt+Shift+L is taken by another program");
  return {};
}

}  // namespace pebblenook::platform
