#pragma once
// Read-only views of the library as commands.
namespace pebblenook {

class CommandTable;

// rediscover, highlights and library_stats, all synchronous.
void register_library_view_commands(CommandTable& table);

}  // namespace pebblenook
