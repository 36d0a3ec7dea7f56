/*
 * Serves the icons compiled into the executable as GLib resources. icon_bytes is the one way to
 * them: use_app_icon_for_windows decodes what it finds and hands it to GTK, while write_tray_icon
 * puts a single size on disk for the tray host.
 */
#include "platform/app_icon.h"

#include <gtk/gtk.h>

#include <filesystem>
#include <system_error>

#include "core/files.h"
#include "core/folders.h"

// Generated from data/icons/app_icon.gresource.xml by glib-compile-resources (cmake/platform.cmake).
extern "C" GResource* pebblenook_icons_get_resource(void);

namespace pebblenook::platform {

namespace {

constexpr int kSizes[] = {16, 32, 48, 64, 128, 256};
// Tray hosts draw the icon at 16 to 32 pixels, twice that on a high-density screen; they scale
// the picture down themselves.
constexpr int kTraySize = 64;

std::string resource_path(int size) { return "/com/brightfold/desktop/icons/" + std::to_string(size) + ".png"; }

// Gives the caller a reference to release with g_bytes_unref, or null when there is no icon of
// that size.
GBytes* icon_bytes(int size) {
  return g_resource_lookup_data(pebblenook_icons_get_resource(), resource_path(size).c_str(),
                                G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
}

}  // namespace

std::string app_icon_png(int size) {
  GBytes* bytes = icon_bytes(size);
  if (!bytes) return {};
  gsize n = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &n));
  // Copied before the release below, since data belongs to bytes.
  std::string out(data, n);
  g_bytes_unref(bytes);
  return out;
}

bool use_app_icon_for_windows() {
  GList* icons = nullptr;
  for (int size : kSizes) {
    GBytes* bytes = icon_bytes(size);
    // A size that is missing or does not decode is skipped; one usable icon is enough for success.
    if (!bytes) continue;
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    // The stream keeps its own reference to the bytes, so this one can go at once.
    g_bytes_unref(bytes);
    GdkPixbuf* icon = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
    g_object_unref(stream);
    if (icon) icons = g_list_append(icons, icon);
  }
  if (!icons) return false;
  gtk_window_set_default_icon_list(icons);
  // GTK keeps its own list and references, so both the list and the pixbufs are released here.
  g_list_free_full(icons, g_object_unref);
  return true;
}

Result<std::string> write_tray_icon(const std::string& folder) {
  std::string png = app_icon_png(kTraySize);
  if (png.empty()) return make_error("the program's icon is missing from this build");
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return make_error(os_error_text(ec.value()));
  std::string path = folder + "/" + kAppIconName + ".png";
  // A missing or unreadable file counts as different and is written.
  if (auto old = read_file_bytes(path); old && *old == png) return folder;
  if (auto written = replace_file(path, png, Durability::synced); !written) return make_error(written.error());
  return folder;
}

// Only builds the path; write_tray_icon creates the folder.
std::string tray_icon_folder() { return std::string(g_get_user_runtime_dir()) + "/" + APP_IDENTIFIER + "/tray"; }

}  // namespace pebblenook::platform
