#include "platform/gtk_shell.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/app.h"
#include "app/navigation_guard.h"
#include "app/window_typing.h"
#include "core/native_texts.h"
#include "platform/caret_blink.h"
#include "platform/content_policy.h"
#include "platform/main_thread.h"
#include "platform/process_restart.h"
#include "platform/startup_trace.h"
#include "platform/web_memory.h"
#include "web/url.h"

namespace pebblenook::platform {

namespace {

constexpr const char* kFrameEmbedOrigin = "https://www.youtube-nocookie.com";

bool has_prefix(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The web-process extension that keeps the page's requests off the local network
// (web_extension/request_guard.cpp) lives in web-extensions/ beside the program.
void use_request_guard(WebKitWebContext* context) {
  std::error_code ec;
  auto dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "web-extensions";
  if (ec || !std::filesystem::exists(dir / "pebblenook-web-extension.so", ec)) {
    std::fprintf(stderr, "web extension missing in %s: the window may load pictures from the local network\n",
                 dir.c_str());
    return;
  }
  webkit_web_context_set_web_extensions_directory(context, dir.c_str());
}

WebKitWebContext* new_web_context() {
  WebKitMemoryPressureSettings* pressure = new_web_memory_settings();
  auto* context =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  return context;
}

}  // namespace

GtkShell::GtkShell(ShellOptions options) : options_(options) {}

GtkShell::~GtkShell() = default;

void GtkShell::create_window() {
  context_ = new_web_context();
  startup_mark("web context created");
  use_request_guard(context_);
  register_schemes(context_, *this);
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  register_command_channel(manager, *this);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", manager,
                                       "is-controlled-by-automation", options_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(manager);
  startup_mark("web view created");

  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // Under automation the page's console goes to standard output, where the test log keeps it.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, options_.automation ? TRUE : FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  if (options_.automation) g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, "pebblenook");
  gtk_window_set_default_size(window_, 1200, 800);
  GdkGeometry minimum{};
  minimum.min_width = 480;
  minimum.min_height = 400;
  gtk_window_set_geometry_hints(window_, nullptr, &minimum, GDK_HINT_MIN_SIZE);
  // The page draws its own caption buttons.
  gtk_window_set_decorated(window_, FALSE);
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen); rgba && gdk_screen_is_composited(screen)) {
    gtk_widget_set_visual(GTK_WIDGET(window_), rgba);
    gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
    // The desktop shows through the page's glass only here. A window without an alpha channel
    // (no compositor) would show black wherever the page paints nothing: between two pages, and
    // under Glass's translucent light page. There the view keeps WebKit's opaque white.
    GdkRGBA clear = {0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  // The page fills the window; above it, a line that shows only when the page is not loaded again.
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  stopped_bar_ = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(stopped_bar_), GTK_MESSAGE_WARNING);
  stopped_label_ = gtk_label_new(nullptr);
  gtk_label_set_line_wrap(GTK_LABEL(stopped_label_), TRUE);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(stopped_bar_))), stopped_label_);
  gtk_widget_show(stopped_label_);
  gtk_widget_set_no_show_all(stopped_bar_, TRUE);
  gtk_box_pack_start(GTK_BOX(column), stopped_bar_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), column);
  gtk_widget_show(GTK_WIDGET(view_));
  gtk_widget_show(column);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  stop_caret_blink_when_idle(GTK_WIDGET(view_));

  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  webkit_web_view_load_uri(view_, (std::string(PAGE_ORIGIN) + "/index.html").c_str());
}

void GtkShell::attach(App& app) { app_ = &app; }

bool GtkShell::showing_own_page() const {
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  return uri && has_prefix(uri, std::string(PAGE_ORIGIN) + "/");
}

void GtkShell::hide_main_window() {
  if (window_) gtk_widget_hide(GTK_WIDGET(window_));
}

gboolean GtkShell::on_delete(GtkWidget*, GdkEvent*, gpointer self) noexcept {
  static_cast<GtkShell*>(self)->hide_main_window();
  return TRUE;  // never destroyed: the program lives on in the tray
}

gboolean GtkShell::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) noexcept {
  auto* shell = static_cast<GtkShell*>(self);
  try {
    if (shell->focus_handler_) shell->focus_handler_();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "focus handler failed: %s\n", e.what());
  }
  return FALSE;
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer) noexcept {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  auto url = web::parse_url(target ? target : "");
  auto open_external = [](const std::string& href) { (void)open_allowed_url(href); };
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // A link meant for a new window (target "_blank", Ctrl or Shift held) opens with the system
    // when it is a web, mail or phone address; no second window is ever made.
    if (url && (url->scheme == "http" || url->scheme == "https" || url->scheme == "mailto" || url->scheme == "tel"))
      open_external(url->href());
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (!url) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // WebKitGTK 2.50 cannot tell a frame's navigation from the main frame's
  // (webkit_navigation_action_is_for_main_frame comes later), so the one frame origin the page's
  // policy lets in loads without the guard. Drop this once that call is available.
  if (url->scheme == "https" && url->origin() == kFrameEmbedOrigin) return FALSE;
  if (guard_navigation(*url, open_external)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void GtkShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) noexcept {
  static const char* const names[] = {"page load started", "page load redirected", "page load committed",
                                      "page load finished"};
  if (event >= WEBKIT_LOAD_STARTED && event <= WEBKIT_LOAD_FINISHED) startup_mark(names[event]);
}

namespace {

// A web process that dies this many times within the span is not started again for the page.
constexpr size_t kPageDeathsToGiveUp = 3;
constexpr gint64 kPageDeathSpanUs = 60 * G_USEC_PER_SEC;
constexpr const char* kPageStopped =
    "The window stopped working several times and was not opened again. Quit pebblenook and start it again.";

const char* termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded its memory limit";
    default: return "was ended";
  }
}

}  // namespace

// The view stays with a blank page when its web process dies. What the page had handed over of its
// unsaved typing is written as recovered copies at once, and the page is loaded anew, which tells
// the user in one line (and where the copies are). A page whose process keeps dying is not loaded
// again: the line above it says so.
void GtkShell::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                         gpointer self) noexcept {
  auto* shell = static_cast<GtkShell*>(self);
  try {
    const gint64 now = g_get_monotonic_time();
    std::erase_if(shell->page_deaths_, [now](gint64 at) { return now - at > kPageDeathSpanUs; });
    shell->page_deaths_.push_back(now);
    std::fprintf(stderr, "the window's web process %s\n", termination_text(reason));
    if (shell->app_) {
      for (const auto& path : recover_window_drafts(*shell->app_))
        std::fprintf(stderr, "the window's unsaved typing is kept in %s\n", path.c_str());
      shell->app_->drafts->note_page_reloaded();
    }
    if (shell->page_deaths_.size() >= kPageDeathsToGiveUp) {
      std::fprintf(stderr, "the window's web process died %zu times within a minute: the page is not loaded again\n",
                   shell->page_deaths_.size());
      gtk_label_set_text(GTK_LABEL(shell->stopped_label_), translate(kPageStopped).c_str());
      gtk_widget_show(shell->stopped_bar_);
      return;
    }
    webkit_web_view_load_uri(shell->view_, (std::string(PAGE_ORIGIN) + "/index.html").c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "after the web process ended: %s\n", e.what());
  }
}

GtkWidget* GtkShell::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) noexcept { return nullptr; }

void GtkShell::on_view_close(WebKitWebView*, gpointer self) noexcept { static_cast<GtkShell*>(self)->quit(0); }

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) noexcept {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "pebblenook");
  webkit_application_info_set_version(info, 0, 9, 1);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

WebKitWebView* GtkShell::on_automation_create_view(WebKitAutomationSession*, gpointer self) noexcept {
  auto* shell = static_cast<GtkShell*>(self);
  gtk_widget_show(GTK_WIDGET(shell->window_));
  return shell->view_;
}

void GtkShell::emit(const std::string& event, const nlohmann::ordered_json& payload) {
  std::string script = "window.__pebblenookEmit && window.__pebblenookEmit(" +
                       nlohmann::json(event).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ", " +
                       payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
  run_on_main([this, script = std::move(script)] {
    if (!view_ || !showing_own_page()) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

void GtkShell::show_main_window() {
  run_on_main([this] {
    if (!window_) return;
    gtk_window_deiconify(window_);
    gtk_widget_show(GTK_WIDGET(window_));
    gtk_window_present(window_);
  });
}

Status GtkShell::allow_assets_folder(const std::string& folder) { return assets_.allow(folder); }

void GtkShell::rebuild_tray_menu() {
  run_on_main([this] {
    if (tray_rebuild_) tray_rebuild_();
  });
}

void GtkShell::quit(int code) {
  run_on_main([this, code] {
    exit_code_ = code;
    gtk_main_quit();
  });
}

namespace {

// How long a quit waits for the page to write what it holds. The page answers as soon as its last
// save is through (also one it had to start again for keys that came meanwhile), so this bounds
// only a page that hangs, and must leave room for a save on a busy machine. What the page handed
// over is then written as recovered copies, within the ten seconds a quit takes at most.
constexpr guint kSaveEditsWaitMs = 8000;

// The page's answer and the time-out race; whichever comes first answers. Each of the two holds
// the wait through a holder of its own, which the end of its callback (or the removal of the
// timer's source) lets go of.
struct EditsWait {
  std::function<void(const std::string&)> then;
  guint timer = 0;
  void answer(const std::string& failure) {
    if (timer != 0) g_source_remove(timer);  // lets go of the timer's holder
    timer = 0;
    if (!then) return;
    auto done = std::move(then);
    then = nullptr;
    try {
      done(failure);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "quitting failed: %s\n", e.what());
    }
  }
};
using EditsWaitHolder = std::shared_ptr<EditsWait>;

void on_edits_saved(GObject* view, GAsyncResult* result, gpointer data) noexcept {
  const std::unique_ptr<EditsWaitHolder> wait(static_cast<EditsWaitHolder*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  std::string failure;
  if (value && jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    failure = text ? text : "";
    g_free(text);
  } else if (error) {
    std::fprintf(stderr, "saving the window's edits before quitting failed: %s\n", error->message);
  }
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  (*wait)->answer(failure);
}

gboolean on_edits_wait_over(gpointer data) noexcept {
  EditsWait& wait = **static_cast<EditsWaitHolder*>(data);
  wait.timer = 0;  // the source ends with this call: answer() must not remove it
  std::fprintf(stderr, "the window did not confirm its edits in time; quitting all the same\n");
  wait.answer("");
  return G_SOURCE_REMOVE;
}

void let_go_of_wait(gpointer data) noexcept { delete static_cast<EditsWaitHolder*>(data); }

}  // namespace

void GtkShell::save_window_edits(std::function<void(const std::string& failure)> then) {
  run_on_main([this, then = std::move(then)]() mutable {
    if (!view_ || !showing_own_page()) return then("");
    auto wait = std::make_shared<EditsWait>();
    wait->then = std::move(then);
    wait->timer = g_timeout_add_full(G_PRIORITY_DEFAULT, kSaveEditsWaitMs, on_edits_wait_over,
                                     new EditsWaitHolder(wait), let_go_of_wait);
    webkit_web_view_call_async_javascript_function(
        view_, "return window.__pebblenookFlushEdits ? await window.__pebblenookFlushEdits() : '';", -1, nullptr,
        nullptr, nullptr, nullptr, on_edits_saved, new EditsWaitHolder(wait));
  });
}

Status GtkShell::restart(const std::string& program) { return exec_program(program, options_.arguments); }

}  // namespace pebblenook::platform
