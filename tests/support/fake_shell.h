#pragma once
// A Shell that records what the core asked of the desktop, and answers dialogs from a script.
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/shell.h"

namespace pebblenook::testing {

class FakeShell : public Shell {
 public:
  struct Event {
    std::string name;
    nlohmann::ordered_json payload;
  };

  void emit(const std::string& event, const nlohmann::ordered_json& payload) override;
  void show_main_window() override;
  std::optional<std::string> pick_folder(const FileDialogRequest& request) override;
  std::optional<std::string> pick_file(const FileDialogRequest& request) override;
  std::optional<std::string> pick_save_file(const FileDialogRequest& request) override;
  Status copy_text(const std::string& text) override;
  Status copy_image(const std::string& bytes) override;
  ClipboardContents read_clipboard() override;
  Status open_with_default(const std::string& url_or_path) override;
  Status reveal_in_folder(const std::string& path) override;
  Status allow_assets_folder(const std::string& folder) override;
  std::optional<std::string> folder_icon_png_data_url(const std::string& path) override;
  void rebuild_tray_menu() override;
  void quit(int code) override;
  // Records "save_window_edits" and answers what set_window_edits_failure set ("" by default), or
  // never, as a page that hangs, after never_answer_window_edits.
  void save_window_edits(std::function<void(const std::string& failure)> then) override;
  void set_window_edits_failure(std::string failure);
  void never_answer_window_edits();
  // Records "restart:<program>" and answers the failure set by set_failure, if any.
  Status restart(const std::string& program) override;

  // Dialog answers, taken in order; an empty optional is a cancel. No answer left: cancel.
  void queue_dialog_answer(std::optional<std::string> answer);
  // The icon answered for a folder path; folders without one answer nothing.
  void set_folder_icon(const std::string& path, std::string data_url);
  // What read_clipboard answers (nothing until set).
  void set_clipboard_contents(ClipboardContents contents);
  // Makes the next clipboard/opener/asset-scope calls fail with this text (empty: succeed).
  void set_failure(std::string error);

  std::vector<Event> events() const;
  std::vector<Event> events_named(const std::string& name) const;
  void clear_events();

  // What was asked, in order.
  std::vector<std::string> calls() const;
  std::vector<std::string> allowed_folders() const;
  std::string clipboard_text() const;
  std::string clipboard_image() const;    // the bytes of the last copy_image
  FileDialogRequest last_dialog() const;  // the last dialog asked for
  int show_count() const;
  int quit_code() const;  // -1 until quit is called

 private:
  std::optional<std::string> next_answer(const char* what, const FileDialogRequest& request);
  Status maybe_fail(std::string call);

  mutable std::mutex mu_;
  std::vector<Event> events_;
  std::vector<std::string> calls_;
  std::deque<std::optional<std::string>> answers_;
  std::vector<std::string> allowed_;
  std::map<std::string, std::string> folder_icons_;
  std::string clipboard_;
  std::string clipboard_image_;
  ClipboardContents clipboard_contents_;
  FileDialogRequest last_dialog_;
  std::string failure_;
  int shows_ = 0;
  int quit_code_ = -1;
  std::string window_edits_failure_;
  bool window_edits_hang_ = false;
};

}  // namespace pebblenook::testing
