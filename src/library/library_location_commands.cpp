// Commands about the library folder: where it is, showing it, switching it, and the setup guide's
// choices.
#include "commands/command_table.h"
#include "lib/app.h"
#include "library/library_location.h"
#include "library/setup_status.h"

namespace pebblenook {

void register_library_location_commands(CommandTable& table) {
  table.add_sync("get_library_dir", [](App& app, const CommandArgs&) -> Result<nlohmann::ordered_json> {
    // The JSON value copies the path before the lock is released at the end of the handler.
    auto locked = app.state.lock();
    return nlohmann::ordered_json(locked->root);
  });
  table.add_sync("open_library_folder", [](App& app, const CommandArgs&) -> Result<nlohmann::ordered_json> {
    // Only the path is copied out under the state lock; the inner block ends the lock before
    // open_with_default runs, so a slow opener does not hold up others waiting for the library.
    std::string root;
    {
      auto locked = app.state.lock();
      root = locked->root;
    }
    if (auto opened = app.shell.open_with_default(root); !opened) return make_error(opened.error());
    return nlohmann::ordered_json(nullptr);
  });
  table.add_async("set_library_dir", [](App& app, const CommandArgs& args) -> Result<nlohmann::ordered_json> {
    // An argument that cannot be read is answered as an error before any switch is tried.
    auto dir = args.text("dir");
    if (!dir) return make_error(dir.error());
    if (auto switched = set_library_dir(app, *dir); !switched) return make_error(switched.error());
    return nlohmann::ordered_json(nullptr);
  });
  table.add_async("setup_status", [](App& app, const CommandArgs& args) -> Result<nlohmann::ordered_json> {
    auto with_options = args.flag("withOptions");
    if (!with_options) return make_error(with_options.error());
    // Built once, at the first call that gets this far, and shared by the later ones.
    static const LinuxSyncFolderSources sources;
    auto status = setup_status(app, *with_options, sources);
    if (!status) return make_error(status.error());
    return setup_status_to_json(*status);
  });
  table.add_async("pick_library_dir", [](App& app, const CommandArgs&) -> Result<nlohmann::ordered_json> {
    auto chosen = pick_library_dir(app);
    // No folder from pick_library_dir is answered as null rather than as an error, so the caller
    // has to test for null.
    if (!chosen) return nlohmann::ordered_json(nullptr);
    return nlohmann::ordered_json(*chosen);
  });
}

}  // namespace pebblenook
