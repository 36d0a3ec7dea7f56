#pragma once
// The filter panel's colour commands.
namespace pebblenook {

class CommandTable;

// Registers color_counts (argument colors) and color_swatches, both synchronous.
void register_color_commands(CommandTable& table);

}  // namespace pebblenook
