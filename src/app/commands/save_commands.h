#pragma once
// save_item and save_url: the front end's two ways of saving something new through the pipeline.
namespace pebblenook {

class CommandTable;

void register_save_commands(CommandTable& table);

}  // namespace pebblenook
