/*
 * Checks the theme and mode a call names and puts them into the shared appearance state, and turns
 * a JSON map of texts into the table of native translations. Both commands finish reading and
 * checking their arguments before they change anything, so a refused call leaves the earlier look
 * or texts in place. Each answers null on success.
 */
#include "app/commands/appearance_commands.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "app/app.h"
#include "app/appearance.h"
#include "app/commands/command_table.h"
#include "core/json_errors.h"
#include "core/native_texts.h"

namespace pebblenook {

namespace {

// Matched exactly, letter case included; a theme absent from this list is refused by
// set_appearance.
constexpr std::array<std::string_view, 8> kThemes = {"glass",  "kraft",     "notebook",   "newsprint",
                                                     "brutal", "blueprint", "chalkboard", "gruvbox"};
constexpr std::array<std::string_view, 2> kModes = {"dark", "light"};

template <size_t N>
bool listed(const std::array<std::string_view, N>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

Result<nlohmann::ordered_json> set_appearance(App&, const CommandArgs& args) {
  auto theme = args.text("theme");
  if (!theme) return Error{theme.error()};
  auto mode = args.text("mode");
  if (!mode) return Error{mode.error()};
  // Theme and mode are accepted only together: "kraft" with "dim" changes nothing, and the error
  // names both values.
  if (!listed(kThemes, *theme) || !listed(kModes, *mode))
    return make_error(fmt::format("unknown theme '{}' / mode '{}'", *theme, *mode));
  appearance_state().set(Appearance{*theme, *mode});
  return nlohmann::ordered_json(nullptr);
}

Result<nlohmann::ordered_json> set_texts(App& app, const CommandArgs& args) {
  auto value = args.value("texts");
  if (!value) return Error{value.error()};
  const nlohmann::json& texts = **value;
  if (!texts.is_object()) return args.invalid("texts", invalid_type(texts, "a map"));
  // Filled aside from the live table, so a non-string value halfway through returns before any of
  // the entries read so far take effect.
  std::unordered_map<std::string, std::string> table;
  for (const auto& [key, text] : texts.items()) {
    if (!text.is_string()) return args.invalid("texts", invalid_type(text, "a string"));
    table.emplace(key, text.get<std::string>());
  }
  replace_translations(std::move(table));
  // A tray that cannot take the new menu keeps its old one; the command still succeeds.
  app.shell.rebuild_tray_menu();
  return nlohmann::ordered_json(nullptr);
}

}  // namespace

void register_appearance_commands(CommandTable& table) {
  table.add_sync("set_appearance", set_appearance);
  table.add_sync("set_texts", set_texts);
}

}  // namespace pebblenook
