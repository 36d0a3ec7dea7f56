#pragma once
// Every command of the program, the app floor's and the feature slices', in one table, and the two
// entries the desktop calls with it.
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "app/commands/command_table.h"
#include "app/commands/dispatcher.h"

namespace pebblenook {

struct App;

// Calls every register_*_commands once.
void register_all_commands(CommandTable& table);

// The program's table, built on first use and never destroyed.
const CommandTable& command_table();

// The one entry from the page to the native side: commands by name with keyed JSON arguments.
void dispatch_command(App& app, const std::string& name, const nlohmann::json& args, CommandReply reply,
                      SyncCommands sync = SyncCommands::on_caller);

// The commands that take raw bytes (save_image with its "x-name" header, store_note_image).
// Header names are lower case.
void dispatch_raw_command(App& app, const std::string& name, const std::map<std::string, std::string>& headers,
                          std::string body, CommandReply reply, SyncCommands sync = SyncCommands::on_caller);

}  // namespace pebblenook
