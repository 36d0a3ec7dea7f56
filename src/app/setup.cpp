/*
 * Brings the program up in a fixed order: folders and library first, then the shared parts, then
 * the desktop hooks, the window and the background threads. Failures of the data folder, the
 * library, the assets permission or the tray end the setup with an error, while hotkey and
 * autostart failures are only printed. The threads keep a reference to the App, which lives on the
 * heap so that its address holds when the parts are handed to the caller. Destroying the parts
 * waits for the start sync and the jobs.
 */
#include "app/setup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/files.h"
#include "core/folders.h"
#include "core/threads.h"
#include "library/default_folder.h"
#include "app/jobs/library_sync.h"
#include "library/library.h"
#include "search/semantic.h"
#include "text/unicode.h"

namespace pebblenook {

namespace {

void print_line(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// The folder the user configured, if any: the variable (even empty, unchanged), else the trimmed
// text of library_path.txt unless blank. Config folder and file errors mean "none".
std::optional<std::string> configured_library() {
  if (const char* v = std::getenv("BRIGHTFOLD_LIBRARY")) return std::string(v);
  auto config = config_dir();
  if (!config) return std::nullopt;
  auto text = read_file_text(*config + "/library_path.txt");
  if (!text) return std::nullopt;
  std::string_view trimmed = text::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// A configured library that fails to open is reported and the default one opened for this run; the
// configuration itself is left as it is. An error from the default library goes back to the
// caller. The index sync is put off here and started at the end of the setup.
Result<Library> choose_and_open_library(const std::string& data, const Clock& clock) {
  auto configured = configured_library();
  if (configured) {
    auto opened = open_library(*configured, data, clock, IndexSync::later);
    if (opened) return opened;
    print_line("configured library unavailable (" + opened.error() + "), using default");
  }
  auto fallback = default_library_dir();
  if (!fallback) {
    // Without Documents or a home folder there is nowhere to keep a library at all.
    print_line(fallback.error());
    std::exit(1);
  }
  return open_library(*fallback, data, clock, IndexSync::later);
}

// The config folder's files are replaced through "<name>.tmp" (library_path.txt and the markers);
// a crash between the write and the rename leaves one there for good. Only these exact names.
bool is_config_temporary(std::string_view name) {
  // Length, start and end together demand the exact name: backups-off.tmp has 11 + 4 characters
  // and matches, backups-off-x.tmp has 17 and does not.
  for (const char* file :
       {"library_path.txt", "autostart-chosen", "backups-off", "updates-manual", "show-after-update"})
    if (name.size() == std::string_view(file).size() + 4 && name.starts_with(file) && name.ends_with(".tmp"))
      return true;
  return false;
}

bool file_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The marker is written only after the entry was set, so a failed attempt is repeated at the next
// start. Once it exists, a user who turns autostart off does not get it turned on again here.
// Without a config folder there is no place for the marker, so nothing is done.
void autostart_at_first_start(const App& app, const SetupHooks& hooks) {
  if (app.config_dir.empty() || !hooks.set_autostart_entry) return;
  std::string marker = app.config_dir + "/autostart-chosen";
  if (file_exists(marker)) return;
  auto set = hooks.set_autostart_entry(true);
  if (!set) {
    print_line("start at login: " + set.error());
    return;
  }
  std::error_code ignored;
  std::filesystem::create_directories(app.config_dir, ignored);
  (void)replace_file(marker, "1", Durability::synced);
}

// The unlink both tests for the marker and uses it up, so a background start shows the window once
// per marker. A start without the flag shows it anyway and leaves the marker in place.
bool window_shows(const App& app, const std::vector<std::string>& args) {
  if (std::find(args.begin(), args.end(), "--background") == args.end()) return true;
  if (app.config_dir.empty()) return false;
  return ::unlink((app.config_dir + "/show-after-update").c_str()) == 0;
}

void start_thread(App& app, const std::function<void(App&)>& body) {
  if (!body) return;
  // The body is copied into the thread because the hooks belong to the setup's input, which may be
  // gone while the thread still runs. The App is only referenced and must outlive it.
  spawn_thread([&app, body] { body(app); });
}

}  // namespace

void remove_config_leftovers(const std::string& config) {
  for (const auto& path : find_temporary_files(config, is_config_temporary)) (void)remove_leftover_file(path);
}

// Runs before the members are destroyed, so the sync and the jobs still find the App and its state
// alive. The sync is waited for first, so a job started during it is covered by the second wait.
// The null checks serve parts that were moved from or only partly built.
AppParts::~AppParts() {
  if (app) app->library_sync->wait_for_start_sync();
  if (jobs) jobs->wait_idle();
}

Result<AppParts> app_setup(SetupInput input) {
  auto data = data_dir();
  if (!data) return make_error(data.error());
  // Before any command can run: no writer of the config folder is under way yet.
  if (auto config = config_dir()) remove_config_leftovers(*config);

  auto library = choose_and_open_library(*data, input.clock);
  if (!library) return make_error(library.error());

  std::string assets = (std::filesystem::path(library->root) / "assets").string();
  if (auto allowed = input.shell.allow_assets_folder(assets); !allowed) return make_error(allowed.error());

  AppParts parts;
  parts.jobs = std::make_unique<Jobs>();
  // The job bodies are installed before the App exists, so nothing that reaches the jobs through
  // it can find them missing.
  if (input.install_jobs) input.install_jobs(*parts.jobs);
  parts.state = std::make_unique<AppState>(std::move(*library));
  auto config = config_dir();
  // An unavailable config folder becomes an empty string, which the autostart and window steps
  // check for.
  parts.app = std::make_unique<App>(
      App{input.shell, *parts.state, input.clock, *parts.jobs, *data, config ? *config : std::string()});
  App& app = *parts.app;
  parts.idle_memory = std::make_unique<IdleMemory>(*parts.state, kIdleMemoryQuiet);
  app.ai = std::make_shared<ai::SemanticSearch>(*data);
  app.ai->report_load_failures_to(app.shell);
  // The embedder shares ownership of the same search object as the App, so both use one model.
  install_query_embedder(std::make_shared<ai::SlotQueryEmbedder>(app.ai));
  app.llm = std::make_shared<llm::LocalEngine>(app.shell, *data);
  // A run of the program that was killed left what its engine started running.
  if (int ended = app.llm->end_leftover_engine(); ended > 0)
    print_line("ended " + std::to_string(ended) + " processes a killed engine left");
  const SetupHooks& hooks = input.hooks;

  if (hooks.install_hotkey) {
    if (auto hotkey = hooks.install_hotkey(app); !hotkey)
      print_line("quick capture hotkey unavailable: " + hotkey.error());
  }
  if (hooks.create_tray) {
    if (auto tray = hooks.create_tray(app); !tray) return make_error(tray.error());
  }
  start_thread(app, hooks.extension_api);

  autostart_at_first_start(app, hooks);
  // Comes after the first-start step, so an entry just created is covered as well.
  if (hooks.mend_autostart_entry) {
    if (auto mended = hooks.mend_autostart_entry(); !mended) print_line("start at login: " + mended.error());
  }

  // Asked once and kept, since asking may delete the marker and a second call could answer
  // differently.
  parts.show_window = window_shows(app, input.args);
  if (parts.show_window) input.shell.show_main_window();

  start_thread(app, hooks.backup_runner);
  start_thread(app, hooks.update_loop);
  // With a window, the sync is given the first page's wait; a start in the background has no page
  // to wait for and passes zero.
  start_library_sync(app, parts.show_window ? input.first_page_wait : std::chrono::milliseconds(0));
  return parts;
}

}  // namespace pebblenook
