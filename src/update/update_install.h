#pragma once
// Installing the update that waits in the slot: from "Restart to update" (install_update, which
// brings the program back with its window shown) and from the tray's quit, which installs a
// waiting update on the way out.
#include <functional>

#include "core/result.h"
#include "update/versioned_install.h"

namespace pebblenook {

struct App;
class Updates;

inline constexpr const char* SHOW_AFTER_UPDATE_MARKER = "show-after-update";
inline constexpr const char* NO_UPDATE_READY = "No update is ready yet.";
// How the status record's error begins when an install failed, so the window can tell it from a
// check that could not reach the release server.
inline constexpr const char* INSTALL_FAILED_LEAD = "Couldn't install the update: ";

// Stops the application's local engine, if one runs, and waits for it.
void stop_local_engine(App& app);

// What an install needs from the running process; tests stand in for each.
struct InstallEnvironment {
  // Where the running program is installed.
  std::function<Result<VersionedInstall>()> find_install = running_versioned_install;
  // Ends the local engine child, if one runs: the new program starts its own.
  std::function<void(App&)> stop_engine = stop_local_engine;
};

// The process's environment.
InstallEnvironment& install_environment();

// Takes the waiting update out of the slot and installs it. With restart_after, the marker
// "show-after-update" is written first and the new program replaces this one. A failed install
// publishes state "error" with INSTALL_FAILED_LEAD and its text (the update is gone from the slot, so the next check
// downloads it again) and removes the marker it wrote.
Status install_pending_update(App& app, Updates& state, const InstallEnvironment& environment, bool restart_after);
Status install_pending_update(App& app, bool restart_after);

// The tray's quit: installs a waiting update (without restarting, whatever the outcome), then ends
// the program with exit code 0.
void quit_installing_update(App& app, Updates& state, const InstallEnvironment& environment);
void quit_installing_update(App& app);
// The tray's quit, a logout or Ctrl+C: the window's pending edits are written first; what it could
// not store is written as recovered copies, and the program ends with 0 all the same. A second call
// does not wait for the window again: it keeps what the window handed over and ends at once.
void quit_after_saving_edits(App& app, Updates& state, const InstallEnvironment& environment);
void quit_after_saving_edits(App& app);

}  // namespace pebblenook
