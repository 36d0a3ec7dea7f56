#pragma once
// ai_status, ai_enable and ai_disable: the "Search by meaning" card of Settings.
namespace pebblenook {

class CommandTable;

void register_ai_commands(CommandTable& table);

}  // namespace pebblenook
