#pragma once
// The summarize command: the stored AI summary of an item, or key sentences picked from its body.
namespace pebblenook {

class CommandTable;

void register_summary_commands(CommandTable& table);

}  // namespace pebblenook
