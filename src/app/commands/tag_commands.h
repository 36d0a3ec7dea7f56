#pragma once
// The commands that change or list tags across the library: rename_tag, edit_items, tag_counts.
namespace pebblenook {

class CommandTable;

void register_tag_commands(CommandTable& table);

}  // namespace pebblenook
