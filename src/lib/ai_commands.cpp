// ai_status, ai_enable and ai_disable (the "Search by meaning" card of Settings), and the semantic
// index job on the application's library.
#include "ai/semantic_index_job.h"
#include "ai/semantic_search.h"
#include "commands/command_table.h"
#include "lib/app.h"
#include "lib/jobs.h"

namespace pebblenook {

void semantic_index_job(App& app) {
  // Costs little when nothing is stale, and nothing at all until the model is there.
  if (!app.ai || !app.ai->model_ready()) return;
  ai::semantic_index_job(*app.ai, app.shell, [&app](const std::function<void(Library&)>& work) {
    auto locked = app.state.lock();
    work(locked.library());
  });
}

void register_ai_commands(CommandTable& table) {
  table.add_sync("ai_status", [](App& app, const CommandArgs&) -> Result<nlohmann::ordered_json> {
    return ai::ai_status_json(app.ai->current_status());
  });
  // Answers at once; progress and outcome arrive as "ai-status" events.
  table.add_sync("ai_enable", [](App& app, const CommandArgs&) -> Result<nlohmann::ordered_json> {
    app.ai->enable(app.shell, [&app] { start_semantic_index_job(app); });
    return nlohmann::ordered_json(nullptr);
  });
  table.add_async("ai_disable", [](App& app, const CommandArgs&) -> Result<nlohmann::ordered_json> {
    if (auto off = app.ai->disable(app.shell); !off) return make_error(off.error());
    return nlohmann::ordered_json(nullptr);
  });
}

}  // namespace pebblenook
