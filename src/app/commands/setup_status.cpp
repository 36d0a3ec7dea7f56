/*
 * Gathers the state the setup guide shows, writes it as JSON, and runs the folder picker. The
 * status is built from marker files in the config folder, the root of the open library and the
 * sync folders found on the computer. Each folder the user may then choose is passed to
 * offer_library_dir, whether it was listed here or picked in the dialog.
 */
#include "app/commands/setup_status.h"

#include <sys/stat.h>

#include <cstdlib>

#include "app/app.h"
#include "core/folders.h"
#include "core/native_texts.h"
#include "library/library_location.h"

namespace pebblenook {
namespace {

// True for a file or a folder alike; any failure of stat counts as absent, also one for lack of
// permission.
bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

nlohmann::ordered_json library_option_to_json(const LibraryOption& option) {
  nlohmann::ordered_json j;
  j["kind"] = option.kind;
  j["label"] = option.label;
  j["path"] = option.path;
  j["items"] = option.items;
  // The key is written even without an icon, as null, so each option has the same five keys.
  j["icon"] = option.icon ? nlohmann::ordered_json(*option.icon) : nlohmann::ordered_json(nullptr);
  return j;
}

nlohmann::ordered_json setup_status_to_json(const SetupStatus& status) {
  nlohmann::ordered_json j;
  j["first_run"] = status.first_run;
  j["current_dir"] = status.current_dir;
  // Set before the loop so that no options gives an empty list; otherwise the key would be null.
  j["options"] = nlohmann::ordered_json::array();
  for (const auto& option : status.options) j["options"].push_back(library_option_to_json(option));
  j["extension_seen"] = status.extension_seen;
  return j;
}

Result<SetupStatus> setup_status(App& app, bool with_options, const SyncFolderSources& sources) {
  auto profile = home_dir();
  if (!profile) return make_error("unknown path");
  // The parent of the default library folder: Documents, else the home folder.
  std::string documents = xdg_user_dir("DOCUMENTS").value_or(*profile);
  std::string config = app.config_dir;
  // A folder set on the app wins; the usual one is looked up only when that is empty.
  if (config.empty()) {
    auto resolved = config_dir();
    if (!resolved) return make_error(resolved.error());
    config = *resolved;
  }

  SetupStatus status;
  status.first_run = !exists(config + "/library_path.txt");
  {
    // The root is copied in a short hold, so the search for sync folders below runs without the
    // library lock.
    auto locked = app.state.lock();
    status.current_dir = locked->root;
  }
  // The test library replaces the search altogether, even at a first run, so no real folders are
  // listed beside it.
  if (const char* test_library = std::getenv("BRIGHTFOLD_LIBRARY")) {
    status.options.push_back({"local", "Test library", test_library, library_marker_check(test_library), std::nullopt});
  } else if (status.first_run || with_options) {
    status.options = detect_sync_roots(documents, *profile, sources, app.shell);
  }
  offer_library_dir(status.current_dir);
  for (const auto& option : status.options) offer_library_dir(option.path);
  status.extension_seen = exists(config + "/extension_seen");
  return status;
}

std::optional<std::string> pick_library_dir(App& app) {
  FileDialogRequest request;
  request.title = translate("Choose a folder for your library");
  auto chosen = app.shell.pick_folder(request);
  // A cancel offers nothing, so the folders accepted before stay as they were.
  if (chosen) offer_library_dir(*chosen);
  return chosen;
}

}  // namespace pebblenook
