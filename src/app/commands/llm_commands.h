#pragma once
// llm_status, llm_enable and llm_disable: the "Image descriptions and summaries" card of Settings.
namespace pebblenook {

class CommandTable;

void register_llm_commands(CommandTable& table);

}  // namespace pebblenook
