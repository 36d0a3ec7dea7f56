#pragma once
// restore_backup: asks for a backup archive and brings back the item files the library lacks.
namespace pebblenook {

class CommandTable;

void register_restore_commands(CommandTable& table);

}  // namespace pebblenook
