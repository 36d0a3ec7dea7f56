#pragma once
// The setup step: run once by the desktop shell on its main thread, before the first event is
// handled. It resolves the folders, chooses and opens the library, builds the shared state, hands
// the desktop pieces to the shell through hooks, decides whether the window shows and starts the
// background work.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/app_state.h"
#include "app/idle_memory.h"
#include "app/jobs/job_list.h"
#include "app/jobs/jobs.h"
#include "core/clock.h"
#include "core/result.h"
#include "core/shell.h"

namespace pebblenook {

// What only the platform layer can do. A hook left empty means this build does not have that
// facility: the step that would use it is skipped without a message (no hotkey, no tray, no
// start-at-login entry, no extension API, no backups, no updates). The hooks run on the thread that
// calls app_setup, except the thread bodies, which each run on a new thread.
struct SetupHooks {
  // Installs the quick-capture hotkey (Alt+Shift+L). An error goes to standard error as
  // "quick capture hotkey unavailable: {}" and setup goes on without it.
  std::function<Status(App&)> install_hotkey;
  // Builds the tray menu and icon. An error makes setup fail.
  std::function<Status(App&)> create_tray;
  // Turns the login autostart entry on or off; used once, with true, at the very first start.
  std::function<Status(bool on)> set_autostart_entry;
  // Points an existing entry that names another release of this install at its `current` path;
  // run at every start.
  std::function<Status()> mend_autostart_entry;
  // Thread bodies. The extension API server runs for the life of the process.
  std::function<void(App&)> extension_api;
  // The backup runner and the update loop run for the life of the process.
  std::function<void(App&)> backup_runner;
  std::function<void(App&)> update_loop;
};

struct SetupInput {
  Shell& shell;
  const Clock& clock;
  // The command-line arguments after the program name ("--background" hides the window).
  std::vector<std::string> args;
  SetupHooks hooks;
  // Puts the job bodies into the job table before anything starts; tests install their own.
  std::function<void(Jobs&)> install_jobs = install_all_jobs;
  // How long the first sync of the library waits for the window's first page before it runs
  // anyway (it runs at once when the window stays hidden).
  std::chrono::milliseconds first_page_wait{0};
};

// What the shell keeps for the rest of the process. The members are heap-allocated so their
// addresses stay put: commands, jobs and threads hold references into them.
struct AppParts {
  std::unique_ptr<Jobs> jobs;
  std::unique_ptr<AppState> state;
  std::unique_ptr<App> app;
  std::unique_ptr<IdleMemory> idle_memory;  // gives memory back while the library rests
  bool show_window = false;                 // whether setup showed the main window (it is created hidden)

  AppParts() = default;
  AppParts(AppParts&&) = default;
  AppParts& operator=(AppParts&&) = default;
  // The first sync after the start and the jobs it starts work on these parts: they go only after
  // those have ended. (The program itself never lets them go: it ends without unwinding.)
  ~AppParts();
};

// Deletes what a crash left of the config folder's replaced files ("library_path.txt.tmp" and the
// markers' ".tmp" siblings), only those exact names. The setup step does it before any command runs.
void remove_config_leftovers(const std::string& config);

// In this order: data folder; the config folder's crash leftovers; library choice (BRIGHTFOLD_LIBRARY, else
// library_path.txt trimmed, else the default folder) and open, falling back from an unusable configured folder to the
// default one with "configured library unavailable ({}), using default" on standard error; the assets folder allowed
// through the shell; AppState; hotkey; tray; extension API thread; the autostart entry at the first start (marker
// "autostart-chosen"); the window decision ("--background" and the "show-after-update" marker); then the backup runner
// and the update loop, and the first sync of the library (start_library_sync), which is followed by the background
// jobs: OCR, previews, site icons, semantic index, captions, colours, the colour backfill. The library is opened from
// its index as it was left, so nothing before the window's first page takes longer with its size. Fails with the error
// that stops the build; nothing of the later steps has happened then.
Result<AppParts> app_setup(SetupInput input);

}  // namespace pebblenook
