#pragma once
// Start at login, from the Settings page.
namespace pebblenook {

class CommandTable;

// set_autostart and autostart_enabled.
void register_autostart_commands(CommandTable& table);

}  // namespace pebblenook
