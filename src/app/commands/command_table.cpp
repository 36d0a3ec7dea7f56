/*
 * Keeps the handlers by name, each with the kind that tells the caller how to run it. Both public
 * add functions go through one private add.
 */
#include "app/commands/command_table.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace pebblenook {

void CommandTable::add(std::string name, CommandKind kind, CommandHandler handler) {
  // Checked first because emplace would silently keep the earlier handler and drop the new one.
  if (commands_.count(name)) {
    std::fprintf(stderr, "command %s registered twice\n", name.c_str());
    std::abort();
  }
  commands_.emplace(std::move(name), Command{kind, std::move(handler)});
}

void CommandTable::add_sync(std::string name, CommandHandler handler) {
  add(std::move(name), CommandKind::Sync, std::move(handler));
}

void CommandTable::add_async(std::string name, CommandHandler handler) {
  add(std::move(name), CommandKind::Async, std::move(handler));
}

// The pointer survives later registrations, since a rehash of unordered_map does not move its
// elements.
const Command* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(std::string(name));
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, command] : commands_) out.push_back(name);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace pebblenook
