#pragma once
// backup_status, set_backups, backup_now and open_backups: the Settings page's backup controls.
namespace pebblenook {

class CommandTable;

void register_backup_commands(CommandTable& table);

}  // namespace pebblenook
