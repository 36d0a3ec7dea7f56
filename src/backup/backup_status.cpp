/*
 * Finds the backups and config folders and reads the backup state from them at each call. A folder
 * set in App comes first; an empty one falls back to the resolver, whose error is passed on,
 * except that backups_enabled then answers true.
 */
#include "backup/backup_status.h"

#include <sys/stat.h>
#include <unistd.h>

#include "app/app.h"
#include "backup/backup_zip.h"
#include "core/folders.h"

namespace pebblenook {

Result<std::string> backups_folder(const App& app) {
  if (!app.data_dir.empty()) return app.data_dir + "/backups";
  auto data = data_dir();
  if (!data) return make_error(data.error());
  return *data + "/backups";
}

Result<std::string> backup_config_folder(const App& app) {
  if (!app.config_dir.empty()) return app.config_dir;
  return config_dir();
}

bool backups_enabled(const App& app) {
  auto config = backup_config_folder(app);
  if (!config) return true;
  struct stat st {};
  // lstat does not follow links, so even a dangling link counts as the marker.
  return ::lstat((*config + "/" + BACKUPS_OFF_MARKER).c_str(), &st) != 0;
}

Result<BackupStatus> read_backup_status(const App& app) {
  auto folder = backups_folder(app);
  if (!folder) return make_error(folder.error());
  BackupStatus status;
  status.on = backups_enabled(app);
  auto backups = list_backups(*folder);
  status.count = backups.size();
  struct stat st {};
  // The list is sorted by name, and names carry the time, so the last is the newest. If it has
  // vanished since the listing, last stays 0 though count includes it. 1000 s and 250,000,000 ns
  // give 1,000,250 ms.
  if (!backups.empty() && ::stat(backups.back().c_str(), &st) == 0 && st.st_mtim.tv_sec >= 0)
    status.last = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
  return status;
}

nlohmann::ordered_json backup_status_json(const BackupStatus& status) {
  nlohmann::ordered_json json;
  json["on"] = status.on;
  json["last"] = status.last;
  json["count"] = status.count;
  return json;
}

std::string serialize_backup_status(const BackupStatus& status) { return backup_status_json(status).dump(); }

}  // namespace pebblenook
