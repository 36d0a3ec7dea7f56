#pragma once
// export_library and export_highlights: the library and its quotes written to files the user picks.
namespace pebblenook {

class CommandTable;

void register_export_commands(CommandTable& table);

}  // namespace pebblenook
