#pragma once
// The site_icons command, which lists the icon files of the library's sites.
#include <nlohmann/json.hpp>

namespace pebblenook {

struct App;
class CommandTable;

// {domain: {"path", "color"}} for every icon file; never fails.
nlohmann::ordered_json site_icons_answer(App& app);

// Registers site_icons (asynchronous, no arguments).
void register_site_icons_commands(CommandTable& table);

}  // namespace pebblenook
