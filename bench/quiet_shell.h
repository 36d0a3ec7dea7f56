/*
 * Lets application code that expects a desktop shell run to its end unattended: every call returns
 * at once, and no state is kept between calls.
 */
#pragma once
// A shell for benchmarks that run application code without a window: it shows nothing and asks
// nothing.
#include <optional>
#include <string>

#include "core/shell.h"

namespace pebblenook::bench {

class QuietShell : public Shell {
 public:
  void emit(const std::string&, const nlohmann::ordered_json&) override {}
  void show_main_window() override {}
  // Each picker returns no value, so the caller goes on as if nothing had been chosen.
  std::optional<std::string> pick_folder(const FileDialogRequest&) override { return std::nullopt; }
  std::optional<std::string> pick_file(const FileDialogRequest&) override { return std::nullopt; }
  std::optional<std::string> pick_save_file(const FileDialogRequest&) override { return std::nullopt; }
  // An empty Status counts as success, so callers take their normal path although nothing was
  // copied or opened.
  Status copy_text(const std::string&) override { return {}; }
  Status copy_image(const std::string&) override { return {}; }
  ClipboardContents read_clipboard() override { return {}; }
  Status open_with_default(const std::string&) override { return {}; }
  Status reveal_in_folder(const std::string&) override { return {}; }
  std::optional<std::string> folder_icon_png_data_url(const std::string&) override { return std::nullopt; }
  Status allow_assets_folder(const std::string&) override { return {}; }
  void rebuild_tray_menu() override {}
  void quit(int) override {}
  // Unlike the other Status calls this one reports an error, so no caller can believe a restart is
  // under way.
  Status restart(const std::string&) override { return make_error("no restart here"); }
};

}  // namespace pebblenook::bench
