#include "platform/tray.h"

#include <libayatana-appindicator/app-indicator.h>

#include "app/app.h"
#include "core/native_texts.h"
#include "platform/gtk_shell.h"
#include "update/update_install.h"

namespace pebblenook::platform {

namespace {

struct Tray {
  AppIndicator* indicator = nullptr;
  App* app = nullptr;
};

void on_menu_item(GtkMenuItem* item, gpointer data) noexcept {
  auto* tray = static_cast<Tray*>(data);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "pebblenook-id"));
  if (!id) return;
  std::string which = id;
  if (which == "open") {
    tray->app->shell.show_main_window();
  } else if (which == "quit") {
    quit_installing_update(*tray->app);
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

}  // namespace

Status create_tray(GtkShell& shell, App& app) {
  // The tray lives as long as the process.
  auto* tray = new Tray{nullptr, &app};
  tray->indicator = app_indicator_new("pebblenook", "user-bookmarks", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!tray->indicator) return make_error("the tray icon could not be created");
  app_indicator_set_title(tray->indicator, "pebblenook");
  app_indicator_set_status(tray->indicator, APP_INDICATOR_STATUS_ACTIVE);
  app_indicator_set_menu(tray->indicator, build_tray_menu(tray));
  shell.on_tray_rebuild([tray] { app_indicator_set_menu(tray->indicator, build_tray_menu(tray)); });
  return {};
}

}  // namespace pebblenook::platform
