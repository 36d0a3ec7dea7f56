#pragma once
// The one entry from the page to the native side: commands by name with keyed JSON arguments.
#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/command_args.h"
#include "core/result.h"

namespace pebblenook {

struct App;
class CommandTable;

// Called exactly once per command: with the JSON answer, or with the plain error text. Synchronous
// commands answer on the calling thread before dispatch returns; asynchronous ones answer later
// from a worker thread (the shell moves the answer to its main thread). Answers keep their key
// order (an Item's 24 keys, for one), hence ordered_json.
using CommandReply = std::function<void(Result<nlohmann::ordered_json>)>;

void dispatch_command(App& app, const std::string& name, const nlohmann::json& args, CommandReply reply);

// The commands that take raw bytes (save_image with its "x-name" header, store_note_image).
// Header names are lower case.
void dispatch_raw_command(App& app, const std::string& name, const std::map<std::string, std::string>& headers,
                          std::string body, CommandReply reply);

// What both entry points do, over any table: a name the table lacks is answered
// "Command {} not found" with the name as called.
void dispatch_call(const CommandTable& table, App& app, const std::string& name, CommandArgs args, CommandReply reply);

}  // namespace pebblenook
