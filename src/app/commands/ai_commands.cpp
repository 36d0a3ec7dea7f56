/*
 * Registers the commands that report, turn on and turn off app.ai, each handler passing its work
 * straight on to that object.
 */
#include "app/commands/ai_commands.h"

#include "ai/semantic_search.h"
#include "app/app.h"
#include "app/commands/command_table.h"
#include "app/jobs/jobs.h"

namespace pebblenook {

void register_ai_commands(CommandTable& table) {
  table.add_sync("ai_status", [](App& app, const CommandArgs&) -> Result<nlohmann::ordered_json> {
    return ai::ai_status_json(app.ai->current_status());
  });
  // Answers at once; progress and outcome arrive as "ai-status" events.
  table.add_sync("ai_enable", [](App& app, const CommandArgs&) -> Result<nlohmann::ordered_json> {
    // The callback keeps a reference to app, not a copy, so app must outlive any later call of it.
    app.ai->enable(app.shell, [&app] { start_semantic_index_job(app); });
    return nlohmann::ordered_json(nullptr);
  });
  // Answers only after disable returns, so its error text reaches the caller.
  table.add_async("ai_disable", [](App& app, const CommandArgs&) -> Result<nlohmann::ordered_json> {
    if (auto off = app.ai->disable(app.shell); !off) return make_error(off.error());
    return nlohmann::ordered_json(nullptr);
  });
}

}  // namespace pebblenook
