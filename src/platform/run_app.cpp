#include "platform/run_app.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/autostart.h"
#include "app/jobs/items_changed.h"
#include "app/jobs/jobs.h"
#include "app/recovered_copies.h"
#include "app/setup.h"
#include "backup/backup_runner.h"
#include "core/folders.h"
#include "core/threads.h"
#include "pebblenook_version.h"
#include "platform/app_icon.h"
#include "platform/content_policy.h"
#include "platform/embedded_ui.h"
#include "platform/gtk_shell.h"
#include "platform/hotkey.h"
#include "platform/painting.h"
#include "platform/process_restart.h"
#include "platform/quit_watch.h"
#include "platform/single_instance.h"
#include "platform/startup_trace.h"
#include "platform/tray.h"
#include "server/extension_server.h"
#include "update/update_install.h"
#include "update/update_status.h"

namespace pebblenook::platform {

namespace {

// What the program is, fixed when it is built.
struct AppContext {
  std::string product_name = "pebblenook";
  std::string version = kProgramVersionText;
  std::string identifier = APP_IDENTIFIER;
  std::string content_policy;
  bool has_front_end = false;
};

AppContext build_app_context() {
  AppContext context;
  context.content_policy = page_content_policy(embedded_ui_script_hashes());
  context.has_front_end = std::any_of(embedded_ui_files().begin(), embedded_ui_files().end(),
                                      [](const EmbeddedFile& f) { return std::strcmp(f.path, "/index.html") == 0; });
  return context;
}

// The context is built on a thread with an 8 MiB stack, and the caller waits for it at once.
AppContext build_context_on_big_stack() {
  struct Slot {
    AppContext context;
    bool failed = false;
  } slot;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t thread;
  int err = pthread_create(
      &thread, &attr,
      [](void* data) noexcept -> void* {
        auto* slot = static_cast<Slot*>(data);
        try {
          slot->context = build_app_context();
        } catch (...) {
          slot->failed = true;
        }
        return nullptr;
      },
      &slot);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(err));
    std::abort();
  }
  pthread_join(thread, nullptr);
  if (slot.failed) {
    std::fprintf(stderr, "the application context failed while it was being created\n");
    std::exit(101);
  }
  return slot.context;
}

}  // namespace

int run_app(int argc, char** argv) {
  startup_mark("main", std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count())
                           .c_str());
  paint_on_cpu_without_gpu();
  std::vector<std::string> args(argv + 1, argv + argc);
  ShellOptions options;
  options.automation = std::find(args.begin(), args.end(), "--automation") != args.end();
  options.arguments = args;
  reap_inherited_children();
  // End-to-end tests point the updater at a loopback server of their own.
  if (options.automation)
    if (Updater* source = test_source_updater()) updates().use_facility(*source);

  // A second launch hands over to the first before it makes anything of its own.
  SingleInstance instance;
  auto config = config_dir();
  if (config && !instance.acquire(*config)) {
    SingleInstance::notify_running(*config);
    return 0;
  }

  AppContext context = build_context_on_big_stack();
  if (!context.has_front_end) std::fprintf(stderr, "this build has no front end; the window stays empty\n");

  startup_mark("context built");
  gtk_init(&argc, &argv);
  startup_mark("gtk initialised");
  // The main thread owns the default context from here on, so work queued from other threads
  // always runs here, also before the loop starts turning.
  g_main_context_acquire(nullptr);

  if (!use_app_icon_for_windows()) std::fprintf(stderr, "the program's icon could not be loaded\n");
  GtkShell shell(options);
  shell.create_window();
  startup_mark("window created");

  SetupHooks hooks;
  hooks.install_hotkey = [](App& app) { return install_quick_capture_hotkey(app); };
  // Under automation there is no tray host to talk to, unless a test put one on its bus.
  if (!options.automation || std::getenv("PEBBLENOOK_TEST_TRAY"))
    hooks.create_tray = [&shell](App& app) { return create_tray(shell, app); };
  hooks.set_autostart_entry = [](bool on) { return set_autostart_entry(on); };
  hooks.mend_autostart_entry = [] { return mend_autostart_entry(); };
  hooks.extension_api = [](App& app) { start_extension_api(app); };
  hooks.backup_runner = [](App& app) { backup_runner(app); };
  hooks.update_loop = [](App& app) { update_loop(app); };

  SetupInput input{shell, system_clock(), args, hooks};
  // The page asks for its first cards within a second or two of the start; a page that never asks
  // (no front end in this build) holds the sync up no longer than this.
  input.first_page_wait = std::chrono::seconds(5);
  auto parts = app_setup(std::move(input));
  if (!parts) {
    std::fprintf(stderr, "building the application failed: %s\n", parts.error().c_str());
    std::abort();
  }
  App& app = *parts->app;
  startup_mark("application built");
  shell.attach(app);
  shell.on_focus_gained([&app] {
    start_caption_job(app);
    spawn_thread([&app] { rescan_library(app); });
  });
  if (options.automation) shell.show_main_window();
  instance.listen([&shell] { shell.show_main_window(); });
  // Room for recovered copies, set aside while the disk has some (again after a copy used it).
  spawn_thread([&app] {
    if (auto kept = keep_room_for_recovered_copies(app.data_dir); !kept)
      std::fprintf(stderr, "no room could be set aside for recovered copies: %s\n", kept.error().c_str());
  });
  // A logout, a shutdown, Ctrl+C or a closed terminal ends the program the way the tray's Quit does.
  watch_quit_signals(app);

  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer) noexcept -> gboolean {
        startup_mark("main loop turning");
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
  gtk_main();
  // The engine goes with the window; a start under way is ended rather than waited for.
  if (app.llm) app.llm->stop_engine();
  // Quitting is immediate: background jobs and the extension API still hold the application
  // handle on their threads, so the process ends here without running destructors under them.
  // Every write they make is a whole transaction or a file renamed into place.
  std::fflush(nullptr);
  std::_Exit(shell.exit_code());
}

}  // namespace pebblenook::platform
