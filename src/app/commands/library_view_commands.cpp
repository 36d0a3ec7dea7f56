/*
 * Answers three read-only queries on the open library. Each handler holds the state lock just for
 * its query and turns the result into JSON after letting it go, so a long list does not keep other
 * users of the library waiting.
 */
#include "app/commands/library_view_commands.h"

#include "app/app.h"
#include "app/commands/command_table.h"
#include "library/library_views.h"

namespace pebblenook {

void register_library_view_commands(CommandTable& table) {
  table.add_sync("rediscover", [](App& app, const CommandArgs&) -> Result<nlohmann::ordered_json> {
    // A Result needs some content before the locked block can assign it; this empty error is
    // always overwritten there. The other two handlers do the same.
    Result<std::optional<Item>> item = make_error("");
    {
      auto locked = app.state.lock();
      item = rediscover_query(locked.library(), app.clock.now_ms());
    }
    if (!item) return make_error(item.error());
    // Two layers: the outer one is a failed query, the inner one a query that found no item, which
    // is answered as null.
    if (!*item) return nlohmann::ordered_json(nullptr);
    return item_to_json(**item);
  });
  table.add_sync("highlights", [](App& app, const CommandArgs& args) -> Result<nlohmann::ordered_json> {
    auto url = args.text("url");
    if (!url) return make_error(url.error());
    Result<std::vector<Item>> items = make_error("");
    {
      auto locked = app.state.lock();
      items = highlights_query(locked.library(), *url);
    }
    if (!items) return make_error(items.error());
    // Starts as an array so that a page without highlights answers [] and not null.
    auto out = nlohmann::ordered_json::array();
    for (const auto& item : *items) out.push_back(item_to_json(item));
    return out;
  });
  table.add_sync("library_stats", [](App& app, const CommandArgs&) -> Result<nlohmann::ordered_json> {
    Result<LibraryStats> stats = make_error("");
    {
      auto locked = app.state.lock();
      stats = library_stats_query(locked.library(), app.clock.now_ms());
    }
    if (!stats) return make_error(stats.error());
    return library_stats_to_json(*stats);
  });
}

}  // namespace pebblenook
