#include "update/update_install.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "app/app.h"
#include "app/window_typing.h"
#include "core/files.h"
#include "update/update_status.h"

namespace pebblenook {

namespace {

// Writes the marker that has the next start show its window; answers its path when written.
std::string write_show_marker(const App& app) {
  auto config = update_config_folder(app);
  if (!config) return {};
  std::error_code error;
  std::filesystem::create_directories(*config, error);
  const std::string marker = *config + "/" + SHOW_AFTER_UPDATE_MARKER;
  if (error || !replace_file(marker, "1", Durability::synced)) return {};
  return marker;
}

}  // namespace

void stop_local_engine(App& app) {
  if (app.llm) app.llm->stop_engine();
}

InstallEnvironment& install_environment() {
  static InstallEnvironment environment;
  return environment;
}

Status install_pending_update(App& app, Updates& state, const InstallEnvironment& environment, bool restart_after) {
  auto pending = state.take_pending_to_install();
  if (!pending) return make_error(NO_UPDATE_READY);
  struct Ended {
    Updates& state;
    ~Ended() { state.install_ended(); }
  } ended{state};

  const std::string marker = restart_after ? write_show_marker(app) : std::string();
  if (environment.stop_engine) environment.stop_engine(app);

  auto installed = [&]() -> Result<std::string> {
    auto install = environment.find_install();
    if (!install) return make_error(install.error());
    return install_release_file(*install, pending->update.version, pending->package_file);
  }();
  // Installed or not, the package is done with: a later check downloads it afresh.
  ::unlink(pending->package_file.c_str());
  Status outcome;
  if (!installed) {
    outcome = make_error(installed.error());
  } else if (restart_after) {
    // The page stored its edits before it asked for the restart; typing it handed over since then
    // goes into a recovered copy rather than away with this process.
    recover_window_drafts(app);
    // Returns only when the new program could not be started; the new release is in place and
    // starts next time.
    outcome = app.shell.restart(*installed);
  }
  if (outcome) return {};

  // Nothing waits any more: the record must not go on saying "ready", and the marker must not
  // show the window at some later background start.
  if (!marker.empty()) ::unlink(marker.c_str());
  UpdateStatus status = state.get_status(app);
  status.state = "error";
  status.error = INSTALL_FAILED_LEAD + outcome.error();
  state.publish(app, status);
  return outcome;
}

Status install_pending_update(App& app, bool restart_after) {
  return install_pending_update(app, updates(), install_environment(), restart_after);
}

void quit_installing_update(App& app, Updates& state, const InstallEnvironment& environment) {
  if (state.has_pending()) (void)install_pending_update(app, state, environment, false);
  app.shell.quit(0);
}

void quit_installing_update(App& app) { quit_installing_update(app, updates(), install_environment()); }

void quit_after_saving_edits(App& app, Updates& state, const InstallEnvironment& environment) {
  if (!app.drafts->begin_quit()) {
    // Asked again (a second signal, say, when the session will not wait): the window is not waited
    // for any longer; what it handed over is kept as it stands, and the program ends.
    recover_window_drafts(app);
    return app.shell.quit(0);
  }
  app.shell.save_window_edits([&app, &state, &environment](const std::string& failure) {
    // What the window could not store (another program saved the item meanwhile, or the write
    // failed) becomes a recovered copy, which the next start shows; the quit goes on either way.
    if (!failure.empty()) std::fprintf(stderr, "the window's last edits were not stored: %s\n", failure.c_str());
    recover_window_drafts(app);
    quit_installing_update(app, state, environment);
  });
}

void quit_after_saving_edits(App& app) { quit_after_saving_edits(app, updates(), install_environment()); }

}  // namespace pebblenook
