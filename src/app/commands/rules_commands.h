#pragma once
// The commands of the auto-tag rules: get_rules, set_rules and apply_rules.
#include <cstdint>

#include "core/result.h"

namespace pebblenook {

struct App;
class CommandTable;

// Applies the rules to every item, in holds of the library lock bounded in time; answers how many
// items' tags changed, or the first failure to read or write an item (the others are changed).
Result<int64_t> apply_rules(App& app);
// The statement that reads the items for the rules, a hold's share at a time.
extern const char* const RULE_INPUTS_AFTER;

void register_rules_commands(CommandTable& table);

}  // namespace pebblenook
