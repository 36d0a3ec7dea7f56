/*
 * Runs the link check within a pool task, since the command is asynchronous, and answers the
 * progress it returns or its error text.
 */
#include "app/commands/link_check_commands.h"

#include "app/app.h"
#include "app/commands/command_table.h"
#include "app/jobs/link_check.h"

namespace pebblenook {

void register_link_check_commands(CommandTable& table) {
  table.add_async("check_links", [](App& app, const CommandArgs&) -> Result<nlohmann::ordered_json> {
    auto progress = check_links(app);
    if (!progress) return make_error(progress.error());
    return serialize_link_check_progress(*progress);
  });
}

}  // namespace pebblenook
