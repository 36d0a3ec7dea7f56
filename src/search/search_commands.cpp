// The search and ranking commands of the front end.
#include <algorithm>

#include "commands/command_table.h"
#include "lib/app.h"
#include "search/parse_query.h"
#include "search/spaces.h"

namespace pebblenook {
namespace {

using Answer = Result<nlohmann::ordered_json>;

Answer parse_search(App& app, const CommandArgs& args) {
  auto query = args.text("query");
  if (!query) return Error{query.error()};
  auto tz = args.int32("tz");
  if (!tz) return Error{tz.error()};
  int64_t now = std::max<int64_t>(app.clock.now_ms(), 0);
  return parsed_search_json(parse_search_query(*query, now, *tz));
}

Answer get_spaces(App& app, const CommandArgs&) {
  Result<std::vector<Space>> spaces = [&] {
    auto library = app.state.lock();
    return load_spaces(library->root);
  }();
  if (!spaces) return Error{spaces.error()};
  return spaces_json(*spaces);
}

Answer set_spaces(App& app, const CommandArgs& args) {
  auto value = args.value("spaces");
  if (!value) return Error{value.error()};
  auto spaces = deserialize_spaces(**value);
  if (!spaces) return args.invalid("spaces", spaces.error());
  auto library = app.state.lock();
  auto saved = save_spaces(library->root, *spaces);
  if (!saved) return Error{saved.error()};
  return nlohmann::ordered_json(nullptr);
}

}  // namespace

void register_search_commands(CommandTable& table) {
  table.add_sync("parse_search", parse_search);
  table.add_sync("get_spaces", get_spaces);
  table.add_sync("set_spaces", set_spaces);
}

}  // namespace pebblenook
