#include "app/commands/dispatcher.h"

#include <memory>
#include <optional>

#include <fmt/format.h>

#include "app/app.h"
#include "app/command_trace.h"
#include "app/commands/command_table.h"
#include "app/commands/task_pool.h"

namespace pebblenook {

namespace {

// Runs the handler and answers exactly once; an exception is answered as its text.
void run_command(const Command& command, App& app, const CommandArgs& args, const CommandReply& reply) {
  Result<nlohmann::ordered_json> result = make_error("command failed");
  try {
    result = command.handler(app, args);
  } catch (const std::exception& e) {
    result = make_error(e.what());
  }
  reply(std::move(result));
}

}  // namespace

void dispatch_call(const CommandTable& table, App& app, const std::string& name, CommandArgs args, CommandReply reply,
                   SyncCommands sync) {
  const Command* command = table.find(name);
  if (!command) {
    reply(make_error(fmt::format("Command {} not found", name)));
    return;
  }
  if (command->kind == CommandKind::Sync && sync == SyncCommands::on_caller) {
    run_command(*command, app, args, reply);
    return;
  }
  // The task owns the whole call; the table outlives every task (the program's is never destroyed).
  auto call = std::make_shared<std::pair<CommandArgs, CommandReply>>(std::move(args), std::move(reply));
  const bool queued = command->kind == CommandKind::Sync;
  const auto queued_at = command_trace::Clock::now();
  auto task = [command, &app, call, sync, queued, queued_at] {
    // Commands of the window go before background work at the library lock.
    std::optional<AppState::ServingWindow> window;
    if (sync == SyncCommands::in_order) window.emplace();
    if (queued) app.state.window_command_started();
    if (sync == SyncCommands::in_order) command_trace::begin(queued_at);
    run_command(*command, app, call->first, call->second);
    command_trace::end();
  };
  if (queued) {
    app.state.window_command_queued();
    run_in_order(std::move(task));
  } else {
    run_task(std::move(task));
  }
}

}  // namespace pebblenook
