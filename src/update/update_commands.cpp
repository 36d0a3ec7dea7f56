/*
 * Connects the update commands to the update code and answers JSON null where there is nothing to
 * report. Checks run on a thread of their own, so their outcome is not in the command's answer,
 * while an install runs within the command and returns its error.
 */
#include "update/update_commands.h"

#include <unistd.h>

#include <filesystem>
#include <thread>

#include "app/app.h"
#include "app/commands/command_table.h"
#include "core/files.h"
#include "update/update_install.h"
#include "update/update_status.h"

namespace pebblenook {

namespace {

// The detached thread is never joined and holds a reference, so the app must outlive the check.
void start_manual_check(App& app) {
  std::thread([&app] { run_manual_update_check(app); }).detach();
}

// The marker file's presence means manual updates. It is changed before the flag is set, and a
// failure to write it returns early with the flag untouched.
Result<nlohmann::ordered_json> set_auto_update(App& app, bool on) {
  auto config = update_config_folder(app);
  if (!config) return make_error(config.error());
  const std::string marker = *config + "/" + UPDATES_MANUAL_MARKER;
  if (on) {
    ::unlink(marker.c_str());  // already absent is fine
    updates().set_auto_flag(app);
    // An update already known as available gets a check at once when automatic updates are
    // switched on.
    if (get_update_status(app).state == "available") start_manual_check(app);
  } else {
    std::error_code error;
    std::filesystem::create_directories(*config, error);
    if (error) return make_error(os_error_text(error.value()));
    if (auto written = replace_file(marker, "1", Durability::synced); !written) return make_error(written.error());
    updates().set_auto_flag(app);
  }
  return nlohmann::ordered_json(nullptr);
}

}  // namespace

void register_update_commands(CommandTable& table) {
  table.add_sync("update_status", [](App& app, const CommandArgs&) -> Result<nlohmann::ordered_json> {
    return serialize_update_status(get_update_status(app));
  });
  table.add_sync("check_for_updates", [](App& app, const CommandArgs&) -> Result<nlohmann::ordered_json> {
    start_manual_check(app);
    return nlohmann::ordered_json(nullptr);
  });
  table.add_sync("install_update", [](App& app, const CommandArgs&) -> Result<nlohmann::ordered_json> {
    if (auto installed = install_pending_update(app, true); !installed) return make_error(installed.error());
    return nlohmann::ordered_json(nullptr);
  });
  table.add_sync("set_auto_update", [](App& app, const CommandArgs& args) -> Result<nlohmann::ordered_json> {
    auto on = args.flag("on");
    if (!on) return make_error(on.error());
    return set_auto_update(app, *on);
  });
}

}  // namespace pebblenook
