#pragma once
// The search and ranking commands of the front end.
namespace pebblenook {

class CommandTable;

void register_search_commands(CommandTable& table);

}  // namespace pebblenook
