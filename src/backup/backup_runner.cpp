#include "backup/backup_runner.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "app/app.h"
#include "backup/backup_status.h"
#include "backup/backup_zip.h"
#include "markdown/item_file.h"

namespace pebblenook {

namespace {

// Whether the newest backup's name carries the UTC date (YYYY-MM-DD) just after its prefix.
bool has_backup_of(const std::vector<std::string>& backups, const std::string& date) {
  if (backups.empty()) return false;
  std::string name = std::filesystem::path(backups.back()).filename().string();
  const size_t start = std::string_view(BACKUP_PREFIX).size();
  return name.size() >= start + date.size() && name.compare(start, date.size(), date) == 0;
}

}  // namespace

void backup_look(App& app) {
  std::string root;
  {
    auto locked = app.state.lock();
    root = locked->root;
  }
  auto folder = backups_folder(app);
  if (!folder || !backups_enabled(app)) return;
  const int64_t now = app.clock.now_ms();
  const std::string today = format_utc_timestamp(now).substr(0, 10);
  if (has_backup_of(list_backups(*folder), today)) return;
  auto written = write_backup_zip(root, *folder, now);
  if (!written) std::fprintf(stderr, "backup failed: %s\n", written.error().c_str());
}

void run_backup_schedule(App& app, const BackupSleep& sleep) {
  // An archive a crash cut short would otherwise wait for the next backup, which may be days
  // away (or never, with backups off); one that backup_now is writing meanwhile is passed by.
  if (auto folder = backups_folder(app)) remove_backup_leftovers(*folder);
  if (!sleep(BACKUP_FIRST_LOOK)) return;
  do {
    backup_look(app);
  } while (sleep(BACKUP_LOOK_INTERVAL));
}

void backup_runner(App& app) {
  run_backup_schedule(app, [](std::chrono::seconds wait) {
    std::this_thread::sleep_for(wait);
    return true;
  });
}

}  // namespace pebblenook
