#pragma once
// The program's layer over the updater facility: the status record the front end shows (event
// "update-status"), the checks (automatic, from the update loop, and manual), the choice between
// downloading at once and only announcing (marker "updates-manual" in the config folder), and the
// slot in which a downloaded, verified update waits to be installed.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/install_layout.h"
#include "update/updater.h"

namespace pebblenook {

struct App;

inline constexpr const char* UPDATES_MANUAL_MARKER = "updates-manual";
inline constexpr std::chrono::seconds UPDATE_FIRST_CHECK{45};
inline constexpr std::chrono::seconds UPDATE_CHECK_INTERVAL{21'600};
inline constexpr uint64_t UPDATE_PROGRESS_STEP = 262'144;

struct UpdateStatus {
  // idle, checking, available, downloading, ready, latest, error; "unavailable" in a build that has
  // no release address, which never checks.
  std::string state = "idle";
  std::string version;
  std::string notes;
  uint64_t done = 0;
  uint64_t total = 0;
  std::string error;
  bool auto_download = true;  // JSON key "auto"
};

nlohmann::ordered_json serialize_update_status(const UpdateStatus& status);

// A downloaded update whose signature and hash held, waiting to be installed from its file.
struct PendingUpdate {
  UpdateDescriptor update;
  std::string package_file;
};

// Where a package is downloaded to: beside the versioned install it goes into, so it never passes
// through memory and the unpack reads it from the same file system. One name: a download cut
// short is replaced by the next.
std::string update_package_file(const VersionedInstall& install);

inline constexpr const char* UPDATES_NOT_SET_UP = "unavailable";
using InstallFinder = std::function<Result<VersionedInstall>()>;

// Counts the bytes of one download and says when a progress report is due: after the first
// chunk that brings the bytes since the last report to 256 KiB or more.
class DownloadProgress {
 public:
  // The bytes received so far when a report is due, else nothing.
  std::optional<uint64_t> add(uint64_t chunk);

 private:
  uint64_t received_ = 0;
  uint64_t reported_ = 0;
};

// The process-wide update state. The status lock and the pending lock are never held together,
// and neither is held while emitting, checking or downloading.
class Updates {
 public:
  // No facility: the build has no release address, and nothing is ever checked. A check downloads
  // into the install `find_install` answers; without one it only says that this copy is updated
  // by hand.
  explicit Updates(Updater* updater, InstallFinder find_install = running_versioned_install)
      : updater_(updater), find_install_(std::move(find_install)) {}
  explicit Updates(Updater& updater, InstallFinder find_install = running_versioned_install)
      : Updates(&updater, std::move(find_install)) {}

  UpdateStatus get_status(const App& app) const;
  void publish(App& app, const UpdateStatus& status);
  void set_available(App& app, const std::string& version, const std::string& notes);
  void set_auto_flag(App& app);

  // One check; returns at once when another check runs, an update is already held or one is
  // being installed.
  void check_step(App& app, bool manual);

  // Takes the held update out of the slot, leaving it empty.
  std::optional<PendingUpdate> take_pending();
  // The same for an install: until install_ended, checks return at once, so none deletes or
  // downloads over the package the install reads.
  std::optional<PendingUpdate> take_pending_to_install();
  void install_ended();
  bool has_pending() const;
  bool check_running() const { return check_running_; }

  // Replaces the facility; only before the first check.
  void use_facility(Updater& updater);
  // Tests only: swaps the facility and the install and forgets all state.
  void reset_for_tests(Updater* updater, InstallFinder find_install = running_versioned_install);
  bool has_facility() const { return updater_ != nullptr; }

 private:
  Updater* updater_;
  InstallFinder find_install_;
  mutable std::mutex status_mutex_;
  std::optional<UpdateStatus> stored_;
  mutable std::mutex pending_mutex_;
  std::optional<PendingUpdate> pending_;
  std::atomic<bool> check_running_{false};
  bool installing_ = false;  // under pending_mutex_
};

// The process's update state over the built-in facility.
Updates& updates();

// The config folder of the handle, resolved afresh when the handle has none.
Result<std::string> update_config_folder(const App& app);
bool auto_update_enabled(const App& app);
UpdateStatus get_update_status(const App& app);
void emit_update_status(App& app, const UpdateStatus& status);
void check_for_update_step(App& app, bool manual);
void run_manual_update_check(App& app);

// Waits the given time; answers false to end the loop (only tests do).
using UpdateSleep = std::function<bool(std::chrono::seconds)>;
// The first check 45 s after start, then one check 6 hours after the end of each, for as long as
// sleep answers true.
void run_update_schedule(App& app, Updates& state, const UpdateSleep& sleep);
// The update loop thread's body: the schedule with real sleeps, for the life of the process.
void update_loop(App& app);

}  // namespace pebblenook
