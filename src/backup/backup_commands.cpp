/*
 * Answers the Settings page's backup controls straight from the disk: a marker file in the config
 * folder is the switch, and the archives in the backups folder are the history. Nothing is cached
 * here, so set_backups and backup_now finish through status_answer, which reads both again and
 * gives the page the state after the change.
 */
#include "backup/backup_commands.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "app/app.h"
#include "app/commands/command_table.h"
#include "backup/backup_status.h"
#include "backup/backup_zip.h"
#include "core/files.h"

namespace pebblenook {

namespace {

Result<nlohmann::ordered_json> status_answer(const App& app) {
  auto status = read_backup_status(app);
  if (!status) return make_error(status.error());
  return backup_status_json(*status);
}

Result<nlohmann::ordered_json> set_backups(App& app, bool on) {
  auto config = backup_config_folder(app);
  if (!config) return make_error(config.error());
  const std::string marker = *config + "/" + BACKUPS_OFF_MARKER;
  if (on) {
    ::unlink(marker.c_str());  // already absent is fine
  } else {
    // The config folder may not exist yet, and the marker needs a folder to be written into.
    std::error_code error;
    std::filesystem::create_directories(*config, error);
    if (error) return make_error(os_error_text(error.value()));
    if (auto written = replace_file(marker, "", Durability::synced); !written) return make_error(written.error());
  }
  // Read back instead of echoing the request: if the unlink failed and the marker is still there,
  // the answer says off.
  return status_answer(app);
}

Result<nlohmann::ordered_json> backup_now(App& app) {
  std::string root;
  {
    // The lock covers only the copy of the root; held through the archive writing, it would keep
    // other users of the library waiting.
    auto locked = app.state.lock();
    root = locked->root;
  }
  auto folder = backups_folder(app);
  if (!folder) return make_error(folder.error());
  // Unlike backup_look, this asks neither for the switch nor for a backup of today, so it also
  // works with backups off.
  auto written = write_backup_zip(root, *folder, app.clock.now_ms());
  if (!written) return make_error(written.error());
  return status_answer(app);
}

Result<nlohmann::ordered_json> open_backups(App& app) {
  auto folder = backups_folder(app);
  if (!folder) return make_error(folder.error());
  std::error_code error;
  // Before the first backup there is no folder to open yet.
  std::filesystem::create_directories(*folder, error);
  if (error) return make_error(os_error_text(error.value()));
  if (auto opened = app.shell.open_with_default(*folder); !opened) return make_error(opened.error());
  return nlohmann::ordered_json(nullptr);
}

}  // namespace

void register_backup_commands(CommandTable& table) {
  table.add_sync("backup_status", [](App& app, const CommandArgs&) { return status_answer(app); });
  table.add_sync("set_backups", [](App& app, const CommandArgs& args) -> Result<nlohmann::ordered_json> {
    auto on = args.flag("on");
    if (!on) return make_error(on.error());
    return set_backups(app, *on);
  });
  table.add_async("backup_now", [](App& app, const CommandArgs&) { return backup_now(app); });
  table.add_sync("open_backups", [](App& app, const CommandArgs&) { return open_backups(app); });
}

}  // namespace pebblenook
