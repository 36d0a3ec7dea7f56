/*
 * Answers two colour queries on the open library, each run under the state lock. The lock is held
 * until the handler returns, so the JSON is built under it too.
 */
#include "app/commands/color_commands.h"

#include "app/app.h"
#include "app/commands/command_table.h"
#include "search/color_search.h"

namespace pebblenook {

void register_color_commands(CommandTable& table) {
  table.add_sync("color_counts", [](App& app, const CommandArgs& args) -> Result<nlohmann::ordered_json> {
    auto colors = args.texts("colors");
    if (!colors) return make_error(colors.error());
    // Refused before the lock is taken, so an oversized request never holds up the library.
    if (colors->size() > kMaxColorCounts) return make_error("too many colors");
    auto lock = app.state.lock();
    auto counts = color_counts_query(lock.library(), *colors);
    if (!counts) return make_error(counts.error());
    return nlohmann::ordered_json(*counts);
  });
  table.add_sync("color_swatches", [](App& app, const CommandArgs&) -> Result<nlohmann::ordered_json> {
    auto lock = app.state.lock();
    auto swatches = color_swatches_query(lock.library());
    if (!swatches) return make_error(swatches.error());
    // Made an array explicitly: a library without swatches then answers [] where a default JSON
    // value would answer null.
    nlohmann::ordered_json answer = nlohmann::ordered_json::array();
    for (const auto& s : *swatches) answer.push_back(nlohmann::ordered_json{{"hex", s.hex}, {"count", s.count}});
    return answer;
  });
}

}  // namespace pebblenook
