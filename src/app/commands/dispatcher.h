#pragma once
// Running a command of a table by name: asynchronous ones on the task pool, synchronous ones on the
// calling thread or, for the desktop, on one worker that keeps their order.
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

// Where synchronous commands run. on_caller: on the calling thread, answered before dispatch
// returns. in_order: on one worker that runs them one after another in the order they came, so a
// caller that must never wait for the library lock (the window's main thread) doesn't, and the
// commands still see each other's effects in the order the page sent them. Every command
// dispatched in_order, synchronous or not, is the window's: it goes first at the library lock.
enum class SyncCommands { on_caller, in_order };

// A name the table lacks is answered "Command {} not found" with the name as called. The table
// must outlive every call that is not answered on the calling thread.
void dispatch_call(const CommandTable& table, App& app, const std::string& name, CommandArgs args, CommandReply reply,
                   SyncCommands sync = SyncCommands::on_caller);

}  // namespace pebblenook
