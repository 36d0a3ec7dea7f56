#include "app/commands/summary_commands.h"

#include "app/app.h"
#include "app/commands/ai_summary.h"
#include "app/commands/command_table.h"
#include "library/item.h"
#include "markdown/item_file.h"
#include "markdown/plain_text.h"
#include "markdown/summary.h"

namespace pebblenook {

Result<Summary> summarize_item(App& app, const std::string& id) {
  auto locked = app.state.lock();
  auto file = read_item_file(locked->root, id);
  if (!file) return make_error(file.error());
  // The stored summary wins even when the body changed after it was written.
  if (!file->summary.empty()) return Summary{file->summary, true};
  auto item = load_item_full(locked.library(), id);
  if (!item) return make_error(item.error());
  return extract_summary(markdown_to_plain(item->content));
}

void register_summary_commands(CommandTable& table) {
  table.add_sync("summarize", [](App& app, const CommandArgs& args) -> Result<nlohmann::ordered_json> {
    auto id = args.text("id");
    if (!id) return make_error(id.error());
    auto summary = summarize_item(app, *id);
    if (!summary) return make_error(summary.error());
    return summary_to_json(*summary);
  });
  // Waits for the model on a worker of the pool, for as long as it takes to answer.
  table.add_async("ai_summarize", [](App& app, const CommandArgs& args) -> Result<nlohmann::ordered_json> {
    auto id = args.text("id");
    if (!id) return make_error(id.error());
    if (!app.llm) return make_error(SUMMARY_FEATURE_OFF);
    auto summary = ai_summarize(app, *id, summary_engine(*app.llm));
    if (!summary) return make_error(summary.error());
    return summary_to_json(*summary);
  });
}

}  // namespace pebblenook
