#include "app/commands/llm_commands.h"

#include <cstdio>

#include "app/app.h"
#include "app/commands/command_table.h"
#include "app/jobs/caption_job.h"
#include "app/jobs/jobs.h"
#include "llm/local_engine.h"

namespace pebblenook {

void register_llm_commands(CommandTable& table) {
  table.add_sync("llm_status", [](App& app, const CommandArgs&) -> Result<nlohmann::ordered_json> {
    // Counted afresh: after a restart or a switch of library only the index knows them.
    refresh_given_up(app);
    return llm::llm_status_json(app.llm->current_status());
  });
  // Answers at once; progress and outcome arrive as "llm-status" events.
  table.add_sync("llm_enable", [](App& app, const CommandArgs&) -> Result<nlohmann::ordered_json> {
    // Pictures that went without a description get another chance with the engine turned on.
    {
      auto lock = app.state.lock();
      if (auto forgotten = forget_caption_failures(lock.library()); !forgotten)
        std::fprintf(stderr, "pictures tried before stay tried: %s\n", forgotten.error().c_str());
    }
    refresh_given_up(app);
    app.llm->enable([&app] { start_caption_job(app); });
    return nlohmann::ordered_json(nullptr);
  });
  table.add_async("llm_disable", [](App& app, const CommandArgs&) -> Result<nlohmann::ordered_json> {
    if (auto off = app.llm->disable(); !off) return make_error(off.error());
    return nlohmann::ordered_json(nullptr);
  });
}

}  // namespace pebblenook
