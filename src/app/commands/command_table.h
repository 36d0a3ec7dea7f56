#pragma once
// The table of commands the front end can call, by exact name. Each subsystem registers its own
// commands from its own file through a register_*_commands(CommandTable&) function, and
// program/command_list.cpp calls them all once. A command is registered only when its body is built.
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/command_args.h"
#include "core/result.h"

namespace pebblenook {

struct App;

// Decodes its arguments from args in the order the command lists them, does its work and answers
// the JSON result (null when the command has none) or the error text.
using CommandHandler = std::function<Result<nlohmann::ordered_json>(App& app, const CommandArgs& args)>;

enum class CommandKind {
  // On the calling thread, answered before dispatch returns (the main thread in the program).
  // Commands that hand their work to a thread are synchronous and spawn it themselves.
  Sync,
  // As a detached task on the process-wide pool; answered from the task's thread.
  Async,
};

struct Command {
  CommandKind kind;
  CommandHandler handler;
};

class CommandTable {
 public:
  // A name registered twice is a programmer error and stops the process.
  void add_sync(std::string name, CommandHandler handler);
  void add_async(std::string name, CommandHandler handler);

  const Command* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  void add(std::string name, CommandKind kind, CommandHandler handler);
  std::unordered_map<std::string, Command> commands_;
};

}  // namespace pebblenook
