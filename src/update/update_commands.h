#pragma once
// update_status, check_for_updates, set_auto_update and install_update: the updates card and the
// update pill.
namespace pebblenook {

class CommandTable;

void register_update_commands(CommandTable& table);

}  // namespace pebblenook
