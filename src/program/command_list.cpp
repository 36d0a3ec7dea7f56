/*
 * Gathers the commands of each slice into one table for the process and sends both kinds of call,
 * keyed JSON and raw bytes, through it. The table is filled the first time it is asked for, and
 * callers get it as const, so all registering happens inside that first call. Both entries pack
 * their arguments into a CommandArgs and leave the lookup and the answer to dispatch_call.
 */
#include "program/command_list.h"

#include "app/commands/ai_commands.h"
#include "app/commands/appearance_commands.h"
#include "app/commands/autostart_commands.h"
#include "app/commands/color_commands.h"
#include "app/commands/item_commands.h"
#include "app/commands/library_location_commands.h"
#include "app/commands/library_view_commands.h"
#include "app/commands/link_check_commands.h"
#include "app/commands/llm_commands.h"
#include "app/commands/picture_commands.h"
#include "app/commands/picture_dialogs.h"
#include "app/commands/recovery_commands.h"
#include "app/commands/rules_commands.h"
#include "app/commands/save_commands.h"
#include "app/commands/search_commands.h"
#include "app/commands/site_icons_commands.h"
#include "app/commands/summary_commands.h"
#include "app/commands/tag_commands.h"
#include "app/commands/trash_commands.h"
#include "backup/backup_commands.h"
#include "backup/restore_commands.h"
#include "export/export_commands.h"
#include "import/import_command.h"
#include "update/update_commands.h"

namespace pebblenook {

// A slice's commands are in the program's table only if its register function is called here, so a
// new slice needs both its include above and a line in this list.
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
  register_llm_commands(table);
  register_recovery_commands(table);
}

const CommandTable& command_table() {
  // The language runs this initialiser once even when several threads make the first call
  // together: the others wait until the table is full.
  static const CommandTable table = [] {
    CommandTable t;
    register_all_commands(t);
    return t;
  }();
  return table;
}

void dispatch_command(App& app, const std::string& name, const nlohmann::json& args, CommandReply reply,
                      SyncCommands sync) {
  // The reply is moved onward and never called here, so even a failed lookup has to be answered
  // from dispatch_call.
  dispatch_call(command_table(), app, name, CommandArgs(name, args), std::move(reply), sync);
}

void dispatch_raw_command(App& app, const std::string& name, const std::map<std::string, std::string>& headers,
                          std::string body, CommandReply reply, SyncCommands sync) {
  // The body came in by value and is moved on, so a caller that moves its bytes in pays for no
  // copy of them here.
  dispatch_call(command_table(), app, name, CommandArgs(name, headers, std::move(body)), std::move(reply), sync);
}

}  // namespace pebblenook
