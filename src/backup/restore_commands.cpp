/*
 * Runs the restore command end to end: it lets the user pick a zip, restores it into the library's
 * root, rescans and answers the number of files written.
 */
#include "backup/restore_commands.h"

#include "app/app.h"
#include "app/commands/command_table.h"
#include "app/jobs/items_changed.h"
#include "backup/backup_status.h"
#include "backup/restore_backup.h"
#include "core/native_texts.h"
#include "library/index_sync.h"

namespace pebblenook {

namespace {

Result<nlohmann::ordered_json> restore_backup(App& app) {
  auto folder = backups_folder(app);
  if (!folder) return make_error(folder.error());
  FileDialogRequest request;
  request.start_folder = *folder;
  request.filters = {{translate("pebblenook backup"), {"zip"}}};
  auto chosen = app.shell.pick_file(request);
  // Closing the dialog without a choice answers null, not an error, and touches nothing.
  if (!chosen) return nlohmann::ordered_json(nullptr);
  std::string root;
  {
    // The lock covers only copying the root, so the slow file work runs without it.
    auto locked = app.state.lock();
    root = locked->root;
  }
  auto restored = restore_backup_zip(*chosen, root);
  if (!restored) return make_error(restored.error());
  rescan_library(app);
  return nlohmann::ordered_json(*restored);
}

}  // namespace

void register_restore_commands(CommandTable& table) {
  table.add_async("restore_backup", [](App& app, const CommandArgs&) { return restore_backup(app); });
}

}  // namespace pebblenook
