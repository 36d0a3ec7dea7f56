#include "platform/tray.h"

#include <libayatana-appindicator/app-indicator.h>

#include <cstdio>
#include <string>

#include "app/app.h"
#include "core/native_texts.h"
#include "platform/app_icon.h"
#include "platform/gtk_shell.h"
#include "platform/quit_watch.h"
#include "update/update_install.h"

namespace pebblenook::platform {

namespace {

constexpr const char* kTrayHostName = "org.kde.StatusNotifierWatcher";
// How long an icon may take to reach a tray host that is there before it is made anew, and how
// often that is tried.
constexpr guint kConnectSeconds = 3;
constexpr int kMaxRemakes = 5;

struct Tray {
  AppIndicator* indicator = nullptr;
  App* app = nullptr;
  // Where the tray host finds the program's icon; empty when it could not be written there (the
  // host then finds it only in an installed icon theme).
  std::string icon_folder;
  bool host_present = false;
  guint check = 0;
  int remakes = 0;
};

void on_menu_item(GtkMenuItem* item, gpointer data) noexcept {
  auto* tray = static_cast<Tray*>(data);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "pebblenook-id"));
  if (!id) return;
  std::string which = id;
  if (which == "open") {
    tray->app->shell.show_main_window();
  } else if (which == "quit") {
    quit_began();
    quit_after_saving_edits(*tray->app);
  }
}

GtkWidget* menu_item(Tray* tray, const char* id, const char* english) {
  GtkWidget* item = gtk_menu_item_new_with_label(translate(english).c_str());
  g_object_set_data(G_OBJECT(item), "pebblenook-id", const_cast<char*>(id));
  g_signal_connect(item, "activate", G_CALLBACK(on_menu_item), tray);
  return item;
}

GtkMenu* build_tray_menu(Tray* tray) {
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), menu_item(tray, "open", "Open pebblenook"));
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), menu_item(tray, "quit", "Quit pebblenook"));
  gtk_widget_show_all(menu);
  return GTK_MENU(menu);
}

AppIndicator* new_indicator(Tray* tray) {
  AppIndicator* indicator =
      app_indicator_new_with_path("pebblenook", kAppIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                  tray->icon_folder.empty() ? nullptr : tray->icon_folder.c_str());
  if (!indicator) return nullptr;
  app_indicator_set_title(indicator, "pebblenook");
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  app_indicator_set_menu(indicator, build_tray_menu(tray));
  return indicator;
}

bool indicator_connected(AppIndicator* indicator) {
  gboolean connected = FALSE;
  g_object_get(indicator, "connected", &connected, nullptr);
  return connected;
}

void schedule_check(Tray* tray);

// The indicator fetches the session bus twice, once for its watch of the tray host's name and once
// for itself. When the watch finds the host before the second fetch has returned (a busy machine),
// it gives up on the host for good: the icon never shows. An icon that has not reached a host that
// is there is made anew. The old one is disposed of first, so that the new one can take its place
// on the bus (a reference the failed attempt took would keep it from being finalized).
gboolean check_connected(gpointer data) noexcept {
  auto* tray = static_cast<Tray*>(data);
  tray->check = 0;
  if (!tray->host_present || !tray->indicator || indicator_connected(tray->indicator)) return G_SOURCE_REMOVE;
  if (tray->remakes >= kMaxRemakes) {
    std::fprintf(stderr, "the tray icon did not reach the tray host\n");
    return G_SOURCE_REMOVE;
  }
  ++tray->remakes;
  std::fprintf(stderr, "the tray icon did not reach the tray host: made anew\n");
  // Disposed, the old icon leaves the bus; it is not unreferenced: its finalization unreferences
  // what its disposal already let go of.
  g_object_run_dispose(G_OBJECT(tray->indicator));
  tray->indicator = new_indicator(tray);
  schedule_check(tray);
  return G_SOURCE_REMOVE;
}

void schedule_check(Tray* tray) {
  if (tray->check == 0) tray->check = g_timeout_add_seconds(kConnectSeconds, check_connected, tray);
}

void on_host_appeared(GDBusConnection*, const char*, const char*, gpointer data) noexcept {
  auto* tray = static_cast<Tray*>(data);
  tray->host_present = true;
  schedule_check(tray);
}

void on_host_vanished(GDBusConnection*, const char*, gpointer data) noexcept {
  auto* tray = static_cast<Tray*>(data);
  tray->host_present = false;
  if (tray->check != 0) g_source_remove(tray->check);
  tray->check = 0;
}

}  // namespace

Status create_tray(GtkShell& shell, App& app) {
  // The tray lives as long as the process.
  auto* tray = new Tray{nullptr, &app, {}};
  if (auto folder = write_tray_icon(tray_icon_folder()))
    tray->icon_folder = *folder;
  else
    std::fprintf(stderr, "the tray icon's picture could not be written: %s\n", folder.error().c_str());
  tray->indicator = new_indicator(tray);
  if (!tray->indicator) return make_error("the tray icon could not be created");
  g_bus_watch_name(G_BUS_TYPE_SESSION, kTrayHostName, G_BUS_NAME_WATCHER_FLAGS_NONE, on_host_appeared, on_host_vanished,
                   tray, nullptr);
  shell.on_tray_rebuild([tray] {
    if (tray->indicator) app_indicator_set_menu(tray->indicator, build_tray_menu(tray));
  });
  return {};
}

}  // namespace pebblenook::platform
