#pragma once
// The link check as a command.
namespace pebblenook {

class CommandTable;

// Registers check_links (asynchronous, no arguments).
void register_link_check_commands(CommandTable& table);

}  // namespace pebblenook
