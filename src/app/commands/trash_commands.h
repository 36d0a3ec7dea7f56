#pragma once
// The seven trash commands. Each holds the AppState lock for its whole run, across all its ids.
namespace pebblenook {

class CommandTable;

void register_trash_commands(CommandTable& table);

}  // namespace pebblenook
