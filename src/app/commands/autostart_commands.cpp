/*
 * Turns start at login on or off and reports whether it is on. Setting it changes the autostart
 * entry first and only then writes the marker file in the config folder, so a failed change leaves
 * no new marker behind. Reading it looks at the entry itself, not at the marker.
 */
#include "app/commands/autostart_commands.h"

#include <filesystem>

#include "app/app.h"
#include "app/autostart.h"
#include "app/commands/command_table.h"
#include "core/files.h"
#include "core/folders.h"

namespace pebblenook {

namespace {

// A folder that already exists counts as success, so this can run on every call. The error_code
// overload reports a failure as a value instead of throwing.
Status make_folders(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return make_error(os_error_text(ec.value()));
  return {};
}

}  // namespace

void register_autostart_commands(CommandTable& table) {
  table.add_sync("set_autostart", [](App& app, const CommandArgs& args) -> Result<nlohmann::ordered_json> {
    auto on = args.flag("on");
    if (!on) return Error{on.error()};
    if (auto set = set_autostart_entry(*on); !set) return make_error(set.error());
    // A config folder set on the app wins; an empty one means the default has to be resolved.
    std::string folder = app.config_dir;
    if (folder.empty()) {
      auto resolved = config_dir();
      if (!resolved) return make_error(resolved.error());
      folder = *resolved;
    }
    if (auto made = make_folders(folder); !made) return make_error(made.error());
    // The decision is recorded for off as well: the first-start default never overrides it.
    if (auto written = replace_file(folder + "/autostart-chosen", "1", Durability::synced); !written)
      return make_error(written.error());
    return nlohmann::ordered_json(nullptr);
  });
  table.add_sync("autostart_enabled", [](App&, const CommandArgs&) -> Result<nlohmann::ordered_json> {
    auto place = default_autostart_place();
    // Without a default place the answer is false, not an error; the && also keeps place from
    // being dereferenced then.
    return nlohmann::ordered_json(place && autostart_entry_enabled(place->entry_path));
  });
}

}  // namespace pebblenook
