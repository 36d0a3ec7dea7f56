#pragma once
// Running a command of a table by name: synchronous ones on the calling thread, asynchronous ones
// on the task pool.
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/command_args.h"
#include "core/result.h"

namespace pebblenook {

struct App;
class CommandTable;

// Called exactly once per command: with the JSON answer, or with the plain error text. Synchronous
// commands answer on the calling thread before dispatch returns; asynchronous ones answer later
// from a worker thread (the shell moves the answer to its main thread). Answers keep their key
// order (an Item's 24 keys, for one), hence ordered_json.
using CommandReply = std::function<void(Result<nlohmann::ordered_json>)>;

// A name the table lacks is answered "Command {} not found" with the name as called. The table
// must outlive every asynchronous call.
void dispatch_call(const CommandTable& table, App& app, const std::string& name, CommandArgs args, CommandReply reply);

}  // namespace pebblenook
