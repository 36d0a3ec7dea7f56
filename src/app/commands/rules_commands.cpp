#include "app/commands/rules_commands.h"

#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/command_trace.h"
#include "app/commands/command_table.h"
#include "app/commands/item_pages.h"
#include "app/jobs/item_changes.h"
#include "app/jobs/items_changed.h"
#include "library/item_change.h"
#include "markdown/item_file.h"
#include "markdown/tags.h"
#include "text/unicode.h"
#include "web/auto_tag_rules.h"

namespace pebblenook {

const char* const RULE_INPUTS_AFTER =
    "SELECT id, url, title, description || ' ' || substr(content, 1, 20000), tags FROM items WHERE id > ?1 "
    "ORDER BY id";

namespace {

constexpr size_t kRuleTextChars = 20'000;  // of an item's content, as the index row gives the rules

// The tags the rules give an item; nothing when they change none, or would take it past the bound
// on tags (it keeps its own then).
std::optional<std::string> retagged(const std::vector<Rule>& rules, std::string_view url, std::string_view title,
                                    std::string_view text, const std::string& tags) {
  auto next = normalize_tags_bounded(tags + " " + matching_rule_tags(rules, url, title, text));
  if (!next || *next == tags) return std::nullopt;
  return std::move(*next);
}

}  // namespace

Result<int64_t> apply_rules(App& app) {
  const command_trace::Label traced("rules");
  std::string root;
  std::vector<Rule> rules;
  {
    auto locked = app.state.lock();
    root = locked->root;
    auto loaded = load_rules(root);
    if (!loaded) return make_error(loaded.error());
    rules = std::move(*loaded);
  }
  // The items are read a hold's budget at a time; each page's changed files are written beside
  // their items without the lock, and moved into place in holds of their own. An item changed
  // meanwhile keeps its text: the tags are worked out again from the file as it is read.
  int64_t changed = 0;
  std::optional<std::string> failure;
  std::string after;
  while (!rules.empty()) {
    auto page = next_item_page(app, root, RULE_INPUTS_AFTER, after, [&](Stmt& row) {
      return bool(retagged(rules, row.column_text(1), row.column_text(2), row.column_text(3), row.column_text(4)));
    });
    if (!page) return make_error(page.error());
    if (!*page) break;  // another library was opened
    std::vector<PreparedItemChange> changes;
    for (const std::string& id : (*page)->ids) {
      auto prepared = PreparedItemChange::prepare(root, id, [&](ItemFile& item) {
        auto tags = retagged(rules, item.url, item.title,
                             item.description + " " + text::take_chars(item.content, kRuleTextChars), item.tags);
        if (!tags) return false;
        item.tags = std::move(*tags);
        return true;
      });
      // One item that cannot be read or written does not keep the rules from the others.
      if (!prepared && !failure) failure = prepared.error();
      if (prepared && *prepared) changes.push_back(std::move(**prepared));
    }
    for (bool published : publish_item_changes(app, root, changes)) changed += published ? 1 : 0;
    if ((*page)->done) break;
    after = (*page)->last;
  }
  announce_items_changed(app, ItemsChangedEvent{std::nullopt, false, 0, true});
  if (failure) return make_error(*failure);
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
