#pragma once
// The commands that read or edit one item: get_item, update_item and toggle_task.
namespace pebblenook {

class CommandTable;

void register_item_commands(CommandTable& table);

}  // namespace pebblenook
