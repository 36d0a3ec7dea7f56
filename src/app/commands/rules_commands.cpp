#include "app/commands/rules_commands.h"

#include <string>
#include <vector>

#include "app/app.h"
#include "app/commands/command_table.h"
#include "app/jobs/items_changed.h"
#include "library/index_sync.h"
#include "library/item_store.h"
#include "markdown/item_file.h"
#include "markdown/tags.h"
#include "web/auto_tag_rules.h"

namespace pebblenook {

namespace {

struct RuleRow {
  std::string id, url, title, text, tags;
};

// Rewrites the items whose tags the rules change, in one transaction; the caller holds AppState.
Result<int64_t> retag_items(Library& library, const std::vector<Rule>& rules) {
  auto query =
      library.db.prepare("SELECT id, url, title, description || ' ' || substr(content, 1, 20000), tags FROM items");
  if (!query) return make_error(query.error());
  std::vector<RuleRow> rows;
  for (;;) {
    auto step = query->step();
    if (!step) return make_error(step.error());
    if (!*step) break;
    rows.push_back({query->column_text(0), query->column_text(1), query->column_text(2), query->column_text(3),
                    query->column_text(4)});
  }
  auto transaction = Transaction::begin(library.db);
  if (!transaction) return make_error(transaction.error());
  int64_t changed = 0;
  for (const RuleRow& row : rows) {
    // An item the rules would take past the bound on tags keeps its own.
    auto tags = normalize_tags_bounded(row.tags + " " + matching_rule_tags(rules, row.url, row.title, row.text));
    if (!tags || *tags == row.tags) continue;
    auto item = read_item_file(library.root, row.id);
    if (!item) return make_error(item.error());
    item->tags = std::move(*tags);
    if (auto stored = store_item_file(library, row.id, *item); !stored) return make_error(stored.error());
    ++changed;
  }
  if (auto committed = transaction->commit(); !committed) return make_error(committed.error());
  return changed;
}

}  // namespace

Result<int64_t> apply_rules(App& app) {
  Result<int64_t> changed = int64_t{0};
  {
    auto locked = app.state.lock();
    auto rules = load_rules(locked->root);
    if (!rules) return make_error(rules.error());
    if (!rules->empty()) changed = retag_items(locked.library(), *rules);
  }
  if (!changed) return changed;
  announce_items_changed(app, ItemsChangedEvent{std::nullopt, false, 0, true});
  return changed;
}

void register_rules_commands(CommandTable& table) {
  table.add_sync("get_rules", [](App& app, const CommandArgs&) -> Result<nlohmann::ordered_json> {
    auto locked = app.state.lock();
    auto rules = load_rules(locked->root);
    if (!rules) return make_error(rules.error());
    return nlohmann::ordered_json(rules_to_json(*rules));
  });
  table.add_sync("set_rules", [](App& app, const CommandArgs& args) -> Result<nlohmann::ordered_json> {
    auto value = args.value("rules");
    if (!value) return make_error(value.error());
    auto rules = rules_from_json(**value);
    if (!rules) return args.invalid("rules", rules.error());
    auto locked = app.state.lock();
    if (auto saved = save_rules(locked->root, *rules); !saved) return make_error(saved.error());
    return nlohmann::ordered_json(nullptr);
  });
  table.add_async("apply_rules", [](App& app, const CommandArgs&) -> Result<nlohmann::ordered_json> {
    auto changed = apply_rules(app);
    if (!changed) return make_error(changed.error());
    return nlohmann::ordered_json(*changed);
  });
}

}  // namespace pebblenook
