#pragma once
// The summarize command: the stored AI summary of an item, or key sentences picked from its body;
// and ai_summarize, which asks the local model for that summary.
namespace pebblenook {

class CommandTable;

void register_summary_commands(CommandTable& table);

}  // namespace pebblenook
