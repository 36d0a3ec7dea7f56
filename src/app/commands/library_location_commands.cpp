/*
 * Switches the open library and answers where it is, besides serving the setup guide. A switch
 * prepares the new library completely before it takes the state lock, so that lock is held just
 * for the exchange. The switch mutex, held from start to end, keeps the recorded path and the open
 * library in step.
 */
#include "app/commands/library_location_commands.h"

#include <filesystem>
#include <mutex>

#include "app/app.h"
#include "app/commands/command_table.h"
#include "app/commands/setup_status.h"
#include "app/jobs/items_changed.h"
#include "app/jobs/jobs.h"
#include "core/files.h"
#include "core/folders.h"
#include "library/library.h"
#include "library/library_location.h"
#include "markdown/item_file.h"
#include "search/fts_rank.h"
#include "search/semantic.h"

namespace pebblenook {

namespace {

// The app's own config_dir goes first; when it is empty, the default is looked up, which can fail.
Result<std::string> config_folder(const App& app) {
  if (!app.config_dir.empty()) return app.config_dir;
  return config_dir();
}

}  // namespace

Status set_library_dir(App& app, const std::string& dir) {
  if (!library_dir_offered(dir)) return make_error("Choose the folder with the folder picker first.");

  // Without this, two switches could write library_path.txt in one order and exchange the open
  // library in the other, so the next start would open a different folder from the one in use.
  std::lock_guard switching(app.state.switch_mutex());

  // Opened before anything else is changed: if this fails, the current library stays open and the
  // recorded path stays as it was.
  auto next = open_library(dir, app.data_dir, app.clock);
  if (!next) return make_error(next.error());
  // Done while no other thread can see the new library, so this work needs no state lock.
  attach_vector_index(*next);
  attach_doc_lengths(*next);
  // Comes before the path is written, so a refusal here leaves library_path.txt naming the library
  // that is still open.
  if (auto allowed = app.shell.allow_assets_folder((std::filesystem::path(dir) / "assets").string()); !allowed)
    return make_error(allowed.error());
  auto config = config_folder(app);
  if (!config) return make_error(config.error());
  std::error_code ec;
  std::filesystem::create_directories(*config, ec);
  if (ec) return make_error(os_error_text(ec.value()));
  // Replaced whole, never rewritten in place: a cut-off path would make the next start open a
  // new empty library at the shortened path.
  if (auto written = write_file_replacing(*config + "/library_path.txt", dir); !written)
    return make_error(written.error());

  // Declared outside the locked block so that the replaced library outlives the lock and is not
  // closed while others wait for it.
  Library old;
  {
    auto locked = app.state.lock();
    old = locked.replace_library(std::move(*next));
  }
  old = Library{};  // closes the old index outside the lock

  // Sent after the exchange, so a window that reloads on the event reads the new library. The jobs
  // start after it for the same reason: they are to work on the new items.
  announce_items_changed(app, {std::nullopt, false, 0, true});
  start_ocr_job(app);
  start_previews_job(app);
  start_site_icons_job(app);
  return {};
}

void register_library_location_commands(CommandTable& table) {
  table.add_sync("get_library_dir", [](App& app, const CommandArgs&) -> Result<nlohmann::ordered_json> {
    auto locked = app.state.lock();
    return nlohmann::ordered_json(locked->root);
  });
  table.add_sync("open_library_folder", [](App& app, const CommandArgs&) -> Result<nlohmann::ordered_json> {
    std::string root;
    {
      // Only the path is copied under the lock; it is released before the desktop is asked to open
      // the folder.
      auto locked = app.state.lock();
      root = locked->root;
    }
    if (auto opened = app.shell.open_with_default(root); !opened) return make_error(opened.error());
    return nlohmann::ordered_json(nullptr);
  });
  // Asynchronous because opening a library and writing the path can take long, which would block
  // the calling thread.
  table.add_async("set_library_dir", [](App& app, const CommandArgs& args) -> Result<nlohmann::ordered_json> {
    auto dir = args.text("dir");
    if (!dir) return make_error(dir.error());
    if (auto switched = set_library_dir(app, *dir); !switched) return make_error(switched.error());
    return nlohmann::ordered_json(nullptr);
  });
  table.add_async("setup_status", [](App& app, const CommandArgs& args) -> Result<nlohmann::ordered_json> {
    auto with_options = args.flag("withOptions");
    if (!with_options) return make_error(with_options.error());
    // Built on the first call and shared by later ones; being const, it can be read from several
    // pool threads.
    static const LinuxSyncFolderSources sources;
    auto status = setup_status(app, *with_options, sources);
    if (!status) return make_error(status.error());
    return setup_status_to_json(*status);
  });
  table.add_async("pick_library_dir", [](App& app, const CommandArgs&) -> Result<nlohmann::ordered_json> {
    auto chosen = pick_library_dir(app);
    // No folder chosen is answered as null, not as an error.
    if (!chosen) return nlohmann::ordered_json(nullptr);
    return nlohmann::ordered_json(*chosen);
  });
}

}  // namespace pebblenook
