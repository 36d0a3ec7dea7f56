/*
 * Runs the update checks and keeps the status record that shows the front end how far one has
 * come. A check asks the updater for a newer release, then either announces it or downloads it
 * into a slot, from which an install takes it. Changes to the record copy it with get_status,
 * alter some fields and go through publish, which stores before it sends the event. The record and
 * the slot have a lock each, and a flag keeps two checks from overlapping.
 */
#include "update/update_status.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "app/app.h"
#include "core/folders.h"

namespace pebblenook {

nlohmann::ordered_json serialize_update_status(const UpdateStatus& status) {
  nlohmann::ordered_json out;
  out["state"] = status.state;
  out["version"] = status.version;
  out["notes"] = status.notes;
  out["done"] = status.done;
  out["total"] = status.total;
  out["error"] = status.error;
  out["auto"] = status.auto_download;
  return out;
}

// Chunks of 100000 bytes give nothing at 100000 and 200000, then 300000, which is past the step of
// 262144; the next report comes at 600000. Bytes after the last report go unreported, so a
// finished download may show less than its total.
std::optional<uint64_t> DownloadProgress::add(uint64_t chunk) {
  received_ += chunk;
  if (received_ - reported_ < UPDATE_PROGRESS_STEP) return std::nullopt;
  reported_ = received_;
  return received_;
}

Result<std::string> update_config_folder(const App& app) {
  if (!app.config_dir.empty()) return app.config_dir;
  return config_dir();
}

// The marker file's presence alone turns automatic downloads off; its content is not read. A
// config folder that cannot be resolved, or a stat that fails for whatever reason, counts as on.
bool auto_update_enabled(const App& app) {
  auto config = update_config_folder(app);
  if (!config) return true;
  struct stat info {};
  return ::stat((*config + "/" + UPDATES_MANUAL_MARKER).c_str(), &info) != 0;
}

void emit_update_status(App& app, const UpdateStatus& status) {
  try {
    app.shell.emit("update-status", serialize_update_status(status));
  } catch (...) {
    // A lost event is not worth failing the check for; the stored record is already replaced.
  }
}

std::string update_package_file(const VersionedInstall& install) { return install.root + "/update-package.download"; }

// A stored record replaces the defaults whole, the "unavailable" state included. The auto flag is
// then read from disk afresh, so its stored copy does not matter here.
UpdateStatus Updates::get_status(const App& app) const {
  UpdateStatus status;
  if (!updater_) status.state = UPDATES_NOT_SET_UP;
  {
    std::lock_guard lock(status_mutex_);
    if (stored_) status = *stored_;
  }
  status.auto_download = auto_update_enabled(app);
  return status;
}

// The lock ends before the event goes out: std::mutex is not recursive, so a listener calling
// get_status from within emit would deadlock if it were still held.
void Updates::publish(App& app, const UpdateStatus& status) {
  {
    std::lock_guard lock(status_mutex_);
    stored_ = status;
  }
  emit_update_status(app, status);
}

void Updates::set_available(App& app, const std::string& version, const std::string& notes) {
  UpdateStatus status = get_status(app);
  status.state = "available";
  status.version = version;
  status.notes = notes;
  publish(app, status);
}

void Updates::set_auto_flag(App& app) { publish(app, get_status(app)); }

std::optional<PendingUpdate> Updates::take_pending() {
  std::lock_guard lock(pending_mutex_);
  std::optional<PendingUpdate> taken = std::move(pending_);
  // A moved-from optional still holds a value, so without the reset has_pending would stay true.
  pending_.reset();
  return taken;
}

std::optional<PendingUpdate> Updates::take_pending_to_install() {
  std::lock_guard lock(pending_mutex_);
  std::optional<PendingUpdate> taken = std::move(pending_);
  pending_.reset();
  // Set under the same lock that empties the slot, so no check can find the slot empty and the
  // install not yet marked. An empty slot leaves checks free.
  installing_ = taken.has_value();
  return taken;
}

void Updates::install_ended() {
  std::lock_guard lock(pending_mutex_);
  installing_ = false;
}

bool Updates::has_pending() const {
  std::lock_guard lock(pending_mutex_);
  return pending_.has_value();
}

void Updates::use_facility(Updater& updater) { updater_ = &updater; }

void Updates::reset_for_tests(Updater* updater, InstallFinder find_install) {
  updater_ = updater;
  find_install_ = std::move(find_install);
  {
    std::lock_guard lock(status_mutex_);
    stored_.reset();
  }
  take_pending();
  install_ended();
  check_running_ = false;
}

void Updates::check_step(App& app, bool manual) {
  if (!updater_) return;  // nowhere to look: the record says so already
  // Lets through only the caller that turned false into true. A second one returns before its own
  // Release exists, so it cannot clear the first one's flag.
  if (check_running_.exchange(true)) return;
  // Clears the flag on each way out below, an exception included; left set, it would block later
  // checks.
  struct Release {
    std::atomic<bool>& flag;
    ~Release() { flag = false; }
  } release{check_running_};
  {
    // Only a check fills the slot, so once this check has seen it empty and no install under
    // way, no install can start before this check holds an update of its own.
    std::lock_guard lock(pending_mutex_);
    if (pending_ || installing_) return;
  }
  // Nothing waits, so a package file there is what a download cut short by a crash left.
  auto install = find_install_();
  if (install) ::unlink(update_package_file(*install).c_str());

  // A manual check downloads even when the marker is there. A marker changed during the check
  // counts from the next one.
  const bool download_now = manual || auto_update_enabled(app);
  if (manual) {
    UpdateStatus status = get_status(app);
    status.state = "checking";
    status.error.clear();
    publish(app, status);
  }

  // An automatic check that fails only logs; once "downloading" is shown, though, a failure must
  // replace it, or the record would read "downloading" until the next check hours later.
  bool shown_downloading = false;
  auto fail = [&](const std::string& text) {
    if (!manual) std::fprintf(stderr, "update check: %s\n", text.c_str());
    if (manual || shown_downloading) {
      UpdateStatus status = get_status(app);
      status.state = "error";
      status.error = text;
      publish(app, status);
    }
  };

  auto found = updater_->check();
  if (!found) return fail(found.error());
  if (!*found) {
    UpdateStatus status = get_status(app);
    status.state = "latest";
    status.version.clear();
    publish(app, status);
    return;
  }
  UpdateDescriptor update = std::move(**found);
  if (!install) {
    // A copy outside a versioned install could not install what it downloaded: it announces the
    // release with the reason and downloads nothing.
    UpdateStatus status = get_status(app);
    status.state = "available";
    status.version = update.version;
    status.notes = update.notes;
    status.error = install.error();
    return publish(app, status);
  }
  if (!download_now) return set_available(app, update.version, update.notes);

  {
    UpdateStatus status = get_status(app);
    status.state = "downloading";
    status.version = update.version;
    status.notes = update.notes;
    status.done = 0;
    status.total = 0;
    publish(app, status);
    shown_downloading = true;
  }
  DownloadProgress progress;
  const std::string package_file = update_package_file(*install);
  auto downloaded = updater_->download(update, package_file, [&](uint64_t chunk, uint64_t total) {
    if (auto received = progress.add(chunk)) {
      UpdateStatus status = get_status(app);
      status.done = *received;
      status.total = total;
      publish(app, status);
    }
  });
  if (!downloaded) return fail(downloaded.error());

  // Copied first because update is moved into the slot below, while the record still needs both.
  std::string version = update.version;
  std::string notes = update.notes;
  {
    std::lock_guard lock(pending_mutex_);
    pending_ = PendingUpdate{std::move(update), package_file};
  }
  // The slot is filled before "ready" is shown, so whoever reacts to the event can find the update
  // there.
  UpdateStatus status = get_status(app);
  status.state = "ready";
  status.version = version;
  status.notes = notes;
  publish(app, status);
}

Updates& updates() {
  static Updates state(built_in_updater());
  return state;
}

UpdateStatus get_update_status(const App& app) { return updates().get_status(app); }
void check_for_update_step(App& app, bool manual) { updates().check_step(app, manual); }
void run_manual_update_check(App& app) { check_for_update_step(app, true); }

void run_update_schedule(App& app, Updates& state, const UpdateSleep& sleep) {
  // Looked at once: without a facility the schedule ends, and a later use_facility does not revive
  // it.
  if (!state.has_facility()) return;
  if (!sleep(UPDATE_FIRST_CHECK)) return;
  do {
    state.check_step(app, false);
  } while (sleep(UPDATE_CHECK_INTERVAL));
}

void update_loop(App& app) {
  run_update_schedule(app, updates(), [](std::chrono::seconds wait) {
    std::this_thread::sleep_for(wait);
    return true;
  });
}

}  // namespace pebblenook
