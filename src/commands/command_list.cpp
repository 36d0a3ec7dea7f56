// Every subsystem's commands, registered once into the program's table. Add one declaration and one
// call per file that registers commands.
#include "commands/command_table.h"

namespace pebblenook {

// These functions are declared here instead of in headers, so the compiler cannot compare them
// with their definitions. A definition must have the same name and parameter, sit directly in
// namespace pebblenook and have external linkage; otherwise the call below compiles but the
// program does not link.
void register_search_commands(CommandTable& table);
void register_rules_commands(CommandTable& table);
void register_picture_commands(CommandTable& table);
void register_site_icons_commands(CommandTable& table);
void register_summary_commands(CommandTable& table);
void register_library_view_commands(CommandTable& table);
void register_save_commands(CommandTable& table);
void register_picture_dialog_commands(CommandTable& table);
void register_color_commands(CommandTable& table);
void register_link_check_commands(CommandTable& table);
void register_item_commands(CommandTable& table);
void register_trash_commands(CommandTable& table);
void register_tag_commands(CommandTable& table);
void register_appearance_commands(CommandTable& table);
void register_autostart_commands(CommandTable& table);
void register_library_location_commands(CommandTable& table);
void register_import_commands(CommandTable& table);
void register_backup_commands(CommandTable& table);
void register_restore_commands(CommandTable& table);
void register_export_commands(CommandTable& table);
void register_update_commands(CommandTable& table);
void register_ai_commands(CommandTable& table);

// Each function adds its commands to the same table, which is all that passes between the calls. A
// declaration above without its call here still builds without an error, but its commands stay out
// of the table and dispatch_call answers them with "Command {} not found". Nothing here guards
// against a second run: calling this twice on one table would run every registration again.
void register_all_commands(CommandTable& table) {
  register_search_commands(table);
  register_rules_commands(table);
  register_picture_commands(table);
  register_site_icons_commands(table);
  register_summary_commands(table);
  register_library_view_commands(table);
  register_save_commands(table);
  register_picture_dialog_commands(table);
  register_color_commands(table);
  register_link_check_commands(table);
  register_item_commands(table);
  register_trash_commands(table);
  register_tag_commands(table);
  register_appearance_commands(table);
  register_autostart_commands(table);
  register_library_location_commands(table);
  register_import_commands(table);
  register_backup_commands(table);
  register_restore_commands(table);
  register_export_commands(table);
  register_update_commands(table);
  register_ai_commands(table);
}

}  // namespace pebblenook
