/*
 * Stands in for the desktop by keeping its state in memory. Calls from the core are noted in
 * calls_ in order of arrival, except emitted events, which have a list of their own, and icon
 * lookups, which leave no trace. Tests script answers and failures through the setters and read
 * the outcome through getters that return copies. One mutex guards all of it.
 */
#include "support/fake_shell.h"

namespace pebblenook::testing {

void FakeShell::emit(const std::string& event, const nlohmann::ordered_json& payload) {
  std::lock_guard lock(mu_);
  events_.push_back({event, payload});
}

void FakeShell::show_main_window() {
  std::lock_guard lock(mu_);
  ++shows_;
  calls_.push_back("show_main_window");
}

// The three kinds of dialog share one queue, so answers must be queued in the order the dialogs
// open. The request is noted before the queue is looked at, so a cancelled dialog shows up too:
// pick_folder with the title "Choose" is noted as "pick_folder:Choose".
std::optional<std::string> FakeShell::next_answer(const char* what, const FileDialogRequest& request) {
  std::lock_guard lock(mu_);
  calls_.push_back(std::string(what) + ":" + request.title);
  last_dialog_ = request;
  if (answers_.empty()) return std::nullopt;
  auto answer = answers_.front();
  answers_.pop_front();
  return answer;
}

std::optional<std::string> FakeShell::pick_folder(const FileDialogRequest& r) { return next_answer("pick_folder", r); }
std::optional<std::string> FakeShell::pick_file(const FileDialogRequest& r) { return next_answer("pick_file", r); }
std::optional<std::string> FakeShell::pick_save_file(const FileDialogRequest& r) {
  return next_answer("pick_save_file", r);
}

// The caller must already hold mu_, which isn't recursive and so can't be locked again here. The
// call is noted before the failure is checked, so failed calls are listed as well. The failure
// isn't used up: it applies to each later call until set_failure changes it.
Status FakeShell::maybe_fail(std::string call) {
  calls_.push_back(std::move(call));
  if (!failure_.empty()) return make_error(failure_);
  return {};
}

Status FakeShell::copy_text(const std::string& text) {
  std::lock_guard lock(mu_);
  auto st = maybe_fail("copy_text");
  // A failed copy leaves the earlier clipboard text in place, so a test can tell it from a
  // successful one.
  if (st) clipboard_ = text;
  return st;
}

Status FakeShell::copy_image(const std::string& bytes) {
  std::lock_guard lock(mu_);
  // Only the size goes into the call list, for instance "copy_image:3" for three bytes; the bytes
  // themselves are kept apart.
  auto st = maybe_fail("copy_image:" + std::to_string(bytes.size()));
  if (st) clipboard_image_ = bytes;
  return st;
}

ClipboardContents FakeShell::read_clipboard() {
  std::lock_guard lock(mu_);
  calls_.push_back("read_clipboard");
  return clipboard_contents_;
}

void FakeShell::set_clipboard_contents(ClipboardContents contents) {
  std::lock_guard lock(mu_);
  clipboard_contents_ = std::move(contents);
}

Status FakeShell::open_with_default(const std::string& url_or_path) {
  std::lock_guard lock(mu_);
  return maybe_fail("open:" + url_or_path);
}

Status FakeShell::reveal_in_folder(const std::string& path) {
  std::lock_guard lock(mu_);
  return maybe_fail("reveal:" + path);
}

Status FakeShell::allow_assets_folder(const std::string& folder) {
  std::lock_guard lock(mu_);
  auto st = maybe_fail("allow_assets:" + folder);
  if (st) allowed_.push_back(folder);
  return st;
}

std::optional<std::string> FakeShell::folder_icon_png_data_url(const std::string& path) {
  std::lock_guard lock(mu_);
  auto it = folder_icons_.find(path);
  if (it == folder_icons_.end()) return std::nullopt;
  return it->second;
}

void FakeShell::set_folder_icon(const std::string& path, std::string data_url) {
  std::lock_guard lock(mu_);
  folder_icons_[path] = std::move(data_url);
}

void FakeShell::rebuild_tray_menu() {
  std::lock_guard lock(mu_);
  calls_.push_back("rebuild_tray_menu");
}

void FakeShell::quit(int code) {
  std::lock_guard lock(mu_);
  quit_code_ = code;
  calls_.push_back("quit");
}

void FakeShell::save_window_edits(std::function<void(const std::string& failure)> then) {
  std::string failure;
  {
    std::lock_guard lock(mu_);
    calls_.push_back("save_window_edits");
    failure = window_edits_failure_;
    // Returns with the callback uncalled, but after the call was noted, so a test can still see
    // that the request was made.
    if (window_edits_hang_) return;
  }
  // Runs after the lock is released, because the callback may call back into this shell, for
  // instance quit, which locks mu_ itself. It runs on the caller's thread, before
  // save_window_edits returns.
  then(failure);
}

void FakeShell::never_answer_window_edits() {
  std::lock_guard lock(mu_);
  window_edits_hang_ = true;
}

void FakeShell::set_window_edits_failure(std::string failure) {
  std::lock_guard lock(mu_);
  window_edits_failure_ = std::move(failure);
}

Status FakeShell::restart(const std::string& program) {
  std::lock_guard lock(mu_);
  return maybe_fail("restart:" + program);
}

void FakeShell::queue_dialog_answer(std::optional<std::string> answer) {
  std::lock_guard lock(mu_);
  answers_.push_back(std::move(answer));
}

void FakeShell::set_failure(std::string error) {
  std::lock_guard lock(mu_);
  failure_ = std::move(error);
}

std::vector<FakeShell::Event> FakeShell::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

std::vector<FakeShell::Event> FakeShell::events_named(const std::string& name) const {
  std::lock_guard lock(mu_);
  std::vector<Event> out;
  for (const auto& e : events_)
    if (e.name == name) out.push_back(e);
  return out;
}

void FakeShell::clear_events() {
  // Empties the events only; the list of calls keeps its entries.
  std::lock_guard lock(mu_);
  events_.clear();
}

std::vector<std::string> FakeShell::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

std::vector<std::string> FakeShell::allowed_folders() const {
  std::lock_guard lock(mu_);
  return allowed_;
}

std::string FakeShell::clipboard_text() const {
  std::lock_guard lock(mu_);
  return clipboard_;
}

std::string FakeShell::clipboard_image() const {
  std::lock_guard lock(mu_);
  return clipboard_image_;
}

FileDialogRequest FakeShell::last_dialog() const {
  std::lock_guard lock(mu_);
  return last_dialog_;
}

int FakeShell::show_count() const {
  std::lock_guard lock(mu_);
  return shows_;
}

int FakeShell::quit_code() const {
  std::lock_guard lock(mu_);
  return quit_code_;
}

}  // namespace pebblenook::testing
