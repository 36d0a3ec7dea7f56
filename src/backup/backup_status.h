#pragma once
// Whether scheduled backups are on (no "backups-off" marker in the config folder), and the status
// the Settings page shows: the switch, the newest backup's time and how many backups there are.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace pebblenook {

struct App;

inline constexpr const char* BACKUPS_OFF_MARKER = "backups-off";

struct BackupStatus {
  bool on = true;
  int64_t last = 0;  // modification time of the newest backup (ms since 1970), 0 when none
  uint64_t count = 0;
};

// The data folder joined with "backups", or the data folder resolver's error text.
Result<std::string> backups_folder(const App& app);
// The config folder, or its resolver's error text.
Result<std::string> backup_config_folder(const App& app);
// True unless the marker exists; also true when the config folder cannot be resolved.
bool backups_enabled(const App& app);
Result<BackupStatus> read_backup_status(const App& app);
nlohmann::ordered_json backup_status_json(const BackupStatus& status);
std::string serialize_backup_status(const BackupStatus& status);

}  // namespace pebblenook
