#pragma once
// The one narrow interface through which the core reaches the desktop. The GTK implementation
// lives in src/platform; tests use the recording fake in tests/support/fake_shell.h.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace pebblenook {

struct FileFilter {
  std::string name;                     // shown in the dialog, e.g. "Backups"
  std::vector<std::string> extensions;  // without the dot, e.g. {"zip"}
};

struct FileDialogRequest {
  std::string title;
  std::vector<FileFilter> filters;
  std::string default_name;  // save dialogs only
  std::string start_folder;  // empty: the dialog's own choice
};

// What the clipboard holds, for a paste outside the window's text fields.
struct ClipboardContents {
  std::string picture;       // the bytes of a picture in a format the program decodes; empty: none
  std::string file_list;     // a file list as text/uri-list or x-special/gnome-copied-files text
  std::string picture_type;  // the type the picture was offered in ("image/png", ...)
  std::string text;          // the clipboard's text (UTF-8) when it holds no picture
  // What was offered passed its bound and was not taken (picture and file_list are then empty).
  bool picture_too_large = false;
  bool file_list_too_large = false;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Sends an event to the page. Callable from any thread. The payload keeps its key order (a
  // plain nlohmann::json converts implicitly).
  virtual void emit(const std::string& event, const nlohmann::ordered_json& payload) = 0;
  // Un-minimises, shows and focuses the main window. Callable from any thread.
  virtual void show_main_window() = 0;

  // Dialogs block the calling thread until the user answers; never call them holding AppState.
  // Each answers the chosen path, or nothing when the user cancels.
  virtual std::optional<std::string> pick_folder(const FileDialogRequest& request) = 0;
  virtual std::optional<std::string> pick_file(const FileDialogRequest& request) = 0;
  virtual std::optional<std::string> pick_save_file(const FileDialogRequest& request) = 0;

  virtual Status copy_text(const std::string& text) = 0;
  // Copies a picture (encoded bytes of any decodable format) to the clipboard.
  virtual Status copy_image(const std::string& bytes) = 0;
  // The clipboard's picture, else its file list, as its owner hands them over. Blocks the calling
  // thread until the owner answers; never call it holding AppState.
  virtual ClipboardContents read_clipboard() = 0;
  // Opens a URL or a local path with the system's default handler.
  virtual Status open_with_default(const std::string& url_or_path) = 0;
  // Opens the folder holding the path with the path selected where the file manager can.
  virtual Status reveal_in_folder(const std::string& path) = 0;

  // The desktop's icon for a folder (its icon theme picture, about 64 x 64) as a
  // "data:image/png;base64,..." URL, or nothing when the theme has none. Callable from any thread.
  virtual std::optional<std::string> folder_icon_png_data_url(const std::string& path) = 0;

  // Lets the page load files from this folder and everything below it through the asset scheme.
  virtual Status allow_assets_folder(const std::string& folder) = 0;
  // Rebuilds the tray menu (after the native texts changed).
  virtual void rebuild_tray_menu() = 0;
  // Ends the event loop with the given exit code.
  virtual void quit(int code) = 0;
  // Has the page write the edits it still holds (the side panel waits for quiet typing before it
  // saves), then calls `then` on the main thread with "" when everything is stored, or the text of
  // what could not be written. A page that does not answer within a bounded time counts as "".
  // A desktop without a page has nothing pending.
  virtual void save_window_edits(std::function<void(const std::string& failure)> then) { then(""); }
  // Replaces this process with `program`, given the arguments this one was started with. Every
  // descriptor but the standard three closes on the way, so the single-instance lock and socket
  // are free for the new program. Returns only when the program could not be started.
  virtual Status restart(const std::string& program) = 0;
};

}  // namespace pebblenook
