// The GTK side of dialogs, the clipboard and the opener.
#include <gio/gio.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "app/capture/pasted_files.h"
#include "platform/dialog_labels.h"
#include "platform/gtk_shell.h"
#include "platform/main_thread.h"
#include "platform/x_selection.h"

namespace pebblenook::platform {

namespace {

// Takes ownership of the GError and frees it, so callers must not touch it afterwards; null gives
// "unknown error".
std::string take_error(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

Status launch_uri(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return make_error(take_error(error));
  return {};
}

std::string file_uri(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string out = uri ? uri : "";
  g_free(uri);
  return out;
}

}  // namespace

Status open_allowed_url(const std::string& url) {
  for (const char* prefix : {"http://", "https://", "mailto:", "tel:"})
    if (url.rfind(prefix, 0) == 0) return launch_uri(url);
  return make_error("url not allowed: " + url);
}

std::optional<std::string> GtkShell::run_file_dialog(GtkFileChooserAction action, const FileDialogRequest& request) {
  // The lambda captures by reference, which holds only because this call waits until the main
  // thread has run it. Cancelling and a choice without a local path both end as nullopt.
  return run_on_main_and_wait([&]() -> std::optional<std::string> {
    DialogButtons buttons = dialog_buttons(action == GTK_FILE_CHOOSER_ACTION_SAVE);
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(request.title.c_str(), window_, action,
                                                               buttons.accept.c_str(), buttons.cancel.c_str());
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    for (const auto& filter : request.filters) {
      // The filter starts with a floating reference that the chooser takes over, so it is not
      // released here. An extension "png" becomes the pattern "*.png".
      GtkFileFilter* f = gtk_file_filter_new();
      gtk_file_filter_set_name(f, filter.name.c_str());
      for (const auto& ext : filter.extensions) gtk_file_filter_add_pattern(f, ("*." + ext).c_str());
      gtk_file_chooser_add_filter(chooser, f);
    }
    if (!request.start_folder.empty()) gtk_file_chooser_set_current_folder(chooser, request.start_folder.c_str());
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      if (!request.default_name.empty()) gtk_file_chooser_set_current_name(chooser, request.default_name.c_str());
    }
    std::optional<std::string> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      if (gchar* path = gtk_file_chooser_get_filename(chooser)) {
        chosen = path;
        g_free(path);
      }
    }
    // The chooser is the same object as the dialog, so the file name has to be read before this.
    g_object_unref(dialog);
    return chosen;
  });
}

std::optional<std::string> GtkShell::pick_folder(const FileDialogRequest& request) {
  return run_file_dialog(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, request);
}
std::optional<std::string> GtkShell::pick_file(const FileDialogRequest& request) {
  return run_file_dialog(GTK_FILE_CHOOSER_ACTION_OPEN, request);
}
std::optional<std::string> GtkShell::pick_save_file(const FileDialogRequest& request) {
  return run_file_dialog(GTK_FILE_CHOOSER_ACTION_SAVE, request);
}

Status GtkShell::copy_text(const std::string& text) {
  return run_on_main_and_wait([&]() -> Status {
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), static_cast<gint>(text.size()));
    return {};
  });
}

Status GtkShell::copy_image(const std::string& bytes) {
  return run_on_main_and_wait([&]() -> Status {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    // Closing also finishes the decoding, so a picture that is cut short may fail only there. A
    // failed write skips that close.
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error) &&
              gdk_pixbuf_loader_close(loader, &error);
    if (!ok) {
      // A loader has to be closed before its last reference goes. After a failed write this is
      // that close; after a failed close it does nothing. Passing null keeps the first error for
      // the message.
      gdk_pixbuf_loader_close(loader, nullptr);
      g_object_unref(loader);
      return make_error(take_error(error));
    }
    GdkPixbuf* picture = gdk_pixbuf_loader_get_pixbuf(loader);
    if (!picture) {
      g_object_unref(loader);
      return make_error("the picture could not be decoded");
    }
    gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), picture);
    // The loader owns the pixbuf, so it is released only after the clipboard has taken a reference
    // of its own.
    g_object_unref(loader);
    return {};
  });
}

namespace {

// The clipboard's bytes in one target, or nothing when its owner offers none.
std::string clipboard_bytes(GtkClipboard* clipboard, GdkAtom target) {
  GtkSelectionData* data = gtk_clipboard_wait_for_contents(clipboard, target);
  if (!data) return {};
  std::string bytes;
  const guchar* raw = gtk_selection_data_get_data(data);
  gint length = gtk_selection_data_get_length(data);
  // GTK gives a length of -1 for a failed retrieval, which would turn into a huge size_t. That and
  // an empty selection both give an empty string.
  if (raw && length > 0) bytes.assign(reinterpret_cast<const char*>(raw), static_cast<size_t>(length));
  gtk_selection_data_free(data);
  return bytes;
}

}  // namespace

ClipboardContents GtkShell::read_clipboard() {
  // What is offered, and by whom, asked on the main thread. Another program's offer on X is then
  // read on this thread through a connection of its own, in pieces, and refused once past its
  // bound; this program's own offer (or any on a desktop without X) GTK reads on the main thread.
  struct Offer {
    std::vector<std::string> types;
    std::string x_display;
  };
  const Offer offer = run_on_main_and_wait([] {
    Offer o;
    GdkAtom* targets = nullptr;
    gint count = 0;
    // Without targets both fields stay empty, so no type counts as offered and the caller gets
    // empty contents.
    if (!gtk_clipboard_wait_for_targets(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), &targets, &count)) return o;
    for (gint i = 0; i < count; ++i) {
      gchar* name = gdk_atom_name(targets[i]);
      if (name) o.types.emplace_back(name);
      g_free(name);
    }
    g_free(targets);
    o.x_display = x_display_of_foreign_clipboard();
    return o;
  });
  auto offered = [&](const char* type) {
    return std::find(offer.types.begin(), offer.types.end(), type) != offer.types.end();
  };
  // The bytes in one type, at most `most`; too_large when the owner offers more.
  auto take = [&](const char* type, uint64_t most, bool& too_large) -> std::string {
    if (!offer.x_display.empty()) {
      SelectionRead read = read_x_clipboard(offer.x_display, type, most);
      too_large = read.outcome == SelectionRead::Outcome::too_large;
      return std::move(read.bytes);
    }
    std::string bytes = run_on_main_and_wait(
        [&] { return clipboard_bytes(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), gdk_atom_intern(type, FALSE)); });
    // On this path the bytes are already in memory when they are measured; exactly `most` bytes
    // still pass. The swap gives the memory back, where clear() could keep the capacity.
    too_large = bytes.size() > most;
    if (too_large) std::string().swap(bytes);
    return bytes;
  };
  ClipboardContents contents;
  // The picture's own bytes in a format the program decodes itself: the desktop's picture
  // loaders never see what another program put on the clipboard.
  for (const char* type : {"image/png", "image/jpeg", "image/webp", "image/gif", "image/avif"}) {
    if (!offered(type)) continue;
    contents.picture = take(type, PASTED_BYTES_LIMIT, contents.picture_too_large);
    // A picture, or one past the limit, ends the whole read: the file list and the text stay
    // empty. An offered format that yields no bytes lets the next one be tried, so an empty
    // image/png still leaves image/jpeg.
    if (!contents.picture.empty() || contents.picture_too_large) {
      contents.picture_type = type;
      return contents;
    }
  }
  for (const char* type : {"text/uri-list", "x-special/gnome-copied-files"}) {
    if (!offered(type)) continue;
    contents.file_list = take(type, PASTED_LIST_BYTES_LIMIT, contents.file_list_too_large);
    // The first format that gives bytes or is too large settles the file list. The text is read
    // all the same, unlike after a picture.
    if (!contents.file_list.empty() || contents.file_list_too_large) break;
  }
  // The text, for a paste of a link or a note (what is past its bound is left out).
  for (const char* type : {"UTF8_STRING", "text/plain;charset=utf-8"}) {
    if (!offered(type)) continue;
    bool too_large = false;
    contents.text = take(type, PASTED_TEXT_BYTES_LIMIT, too_large);
    if (!contents.text.empty()) break;
  }
  return contents;
}

Status GtkShell::open_with_default(const std::string& url_or_path) {
  // A leading "/" marks a plain path to convert; anything else is passed on unchanged as a URI. An
  // empty argument stays empty and ends in the error below.
  std::string uri = !url_or_path.empty() && url_or_path[0] == '/' ? file_uri(url_or_path) : url_or_path;
  if (uri.empty()) return make_error("not a valid path: " + url_or_path);
  return run_on_main_and_wait([&] { return launch_uri(uri); });
}

Status GtkShell::reveal_in_folder(const std::string& path) {
  std::string uri = file_uri(path);
  if (uri.empty()) return make_error("not a valid path: " + path);
  // The file manager's own interface selects the file; without one, the folder opens.
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus) {
    const gchar* uris[] = {uri.c_str(), nullptr};
    // Waits at most 3000 ms, on the calling thread. The "(^ass)" format packs a string array,
    // which needs the null at the end of uris, and one string. A null reply, after a time-out or
    // when the service is absent, falls through to opening the folder.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
    g_object_unref(bus);
    if (reply) {
      g_variant_unref(reply);
      return {};
    }
  }
  // At most one of the two calls has set error, since the second runs only when the first gave a
  // bus. It is dropped because the folder is tried next: for "/a/b.png" that is "/a".
  if (error) g_error_free(error);
  gchar* folder = g_path_get_dirname(path.c_str());
  std::string folder_uri = file_uri(folder);
  g_free(folder);
  return run_on_main_and_wait([&] { return launch_uri(folder_uri); });
}

std::optional<std::string> GtkShell::folder_icon_png_data_url(const std::string& path) {
  return run_on_main_and_wait([&]() -> std::optional<std::string> {
    GFile* file = g_file_new_for_path(path.c_str());
    GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_ICON, G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    g_object_unref(file);
    if (!info) return std::nullopt;
    GIcon* icon = g_file_info_get_icon(info);
    GtkIconInfo* found =
        icon ? gtk_icon_theme_lookup_by_gicon(gtk_icon_theme_get_default(), icon, 64, GTK_ICON_LOOKUP_FORCE_SIZE)
             : nullptr;
    // The icon belongs to info, so info must outlive the lookup.
    g_object_unref(info);
    if (!found) return std::nullopt;
    GdkPixbuf* picture = gtk_icon_info_load_icon(found, nullptr);
    g_object_unref(found);
    if (!picture) return std::nullopt;
    gchar* png = nullptr;
    gsize size = 0;
    // The first null discards the error; the second ends the list of save options.
    bool saved = gdk_pixbuf_save_to_buffer(picture, &png, &size, "png", nullptr, nullptr);
    g_object_unref(picture);
    if (!saved) return std::nullopt;
    gchar* base64 = g_base64_encode(reinterpret_cast<const guchar*>(png), size);
    std::string url = std::string("data:image/png;base64,") + base64;
    g_free(base64);
    g_free(png);
    return url;
  });
}

}  // namespace pebblenook::platform
