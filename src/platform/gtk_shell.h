#pragma once
// The desktop side of the program on Linux: one GTK window holding a WebKitGTK view that shows the
// embedded front end, the schemes it loads from, the command channel and the events to the page.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

#include "core/shell.h"
#include "platform/asset_scope.h"

namespace pebblenook {
struct App;
}

namespace pebblenook::platform {

struct ShellOptions {
  // End-to-end tests: automation allowed, the view controlled by it, the window kept shown, no
  // tray, and the program ends when the automation session closes the view.
  bool automation = false;
  // The arguments the program was started with (without the program's own name); a restart
  // passes them on.
  std::vector<std::string> arguments;
};

class GtkShell : public Shell {
 public:
  explicit GtkShell(ShellOptions options);
  ~GtkShell() override;

  // Creates the hidden window and starts loading the page. Main thread, after gtk_init.
  void create_window();
  // The application the command channel and the window handlers serve; until it is set, commands
  // are refused.
  void attach(App& app);
  // Called on every focus gain of the main window (after attach).
  void on_focus_gained(std::function<void()> handler) { focus_handler_ = std::move(handler); }
  // Builds the tray menu again; installed by the tray when it exists.
  void on_tray_rebuild(std::function<void()> handler) { tray_rebuild_ = std::move(handler); }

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
  std::optional<std::string> folder_icon_png_data_url(const std::string& path) override;
  Status allow_assets_folder(const std::string& folder) override;
  void rebuild_tray_menu() override;
  void quit(int code) override;
  void save_window_edits(std::function<void(const std::string& failure)> then) override;
  Status restart(const std::string& program) override;

  int exit_code() const { return exit_code_; }
  bool automation() const { return options_.automation; }
  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  App* app() const { return app_; }
  const AssetScope& assets() const { return assets_; }

  // Whether the view's current page is one of the program's own (commands are answered only then).
  bool showing_own_page() const;
  // Closing the window only hides it.
  void hide_main_window();

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) noexcept;
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self) noexcept;
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self) noexcept;
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) noexcept;
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer self) noexcept;
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) noexcept;
  static void on_view_close(WebKitWebView*, gpointer self) noexcept;
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self) noexcept;
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self) noexcept;
  std::optional<std::string> run_file_dialog(GtkFileChooserAction action, const FileDialogRequest& request);

  ShellOptions options_;
  App* app_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // The line above the page that says the page is not loaded again (hidden until then).
  GtkWidget* stopped_bar_ = nullptr;
  GtkWidget* stopped_label_ = nullptr;
  // When the view's web process died lately (monotonic µs): a page that takes its process down at
  // every load is not loaded again for ever.
  std::vector<gint64> page_deaths_;
  WebKitWebContext* context_ = nullptr;
  AssetScope assets_;
  std::function<void()> focus_handler_;
  std::function<void()> tray_rebuild_;
  int exit_code_ = 0;
};

// The schemes (page, asset, raw commands) and the JSON command channel (schemes.cpp, channel.cpp).
void register_schemes(WebKitWebContext* context, GtkShell& shell);
void register_command_channel(WebKitUserContentManager* manager, GtkShell& shell);

// Opens an http, https, mailto or tel address with the system (the page's open_url).
Status open_allowed_url(const std::string& url);

}  // namespace pebblenook::platform
