#pragma once
// The commands of the auto-tag rules: get_rules, set_rules and apply_rules.
#include <cstdint>

#include "core/result.h"

namespace pebblenook {

struct App;
class CommandTable;

// Applies the rules to every item; answers how many items' tags changed.
Result<int64_t> apply_rules(App& app);

void register_rules_commands(CommandTable& table);

}  // namespace pebblenook
