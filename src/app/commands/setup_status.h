#pragma once
// What the setup guide needs to know: whether a library folder was ever chosen, the open one, the
// folders to choose from, and whether the browser extension has been seen.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "library/sync_folders.h"

namespace pebblenook {

struct App;

struct SetupStatus {
  bool first_run = false;  // no "library_path.txt" in the config folder
  std::string current_dir;
  std::vector<LibraryOption> options;
  bool extension_seen = false;
};

nlohmann::ordered_json library_option_to_json(const LibraryOption& option);
nlohmann::ordered_json setup_status_to_json(const SetupStatus& status);

// The folder choices are listed at the first run or when with_options is set (always exactly the
// one "Test library" when BRIGHTFOLD_LIBRARY is set). The open folder and every option path are
// offered, so set_library_dir accepts them afterwards.
Result<SetupStatus> setup_status(App& app, bool with_options, const SyncFolderSources& sources);

// The system folder picker; the chosen folder is offered and answered, a cancel answers nothing.
std::optional<std::string> pick_library_dir(App& app);

}  // namespace pebblenook
