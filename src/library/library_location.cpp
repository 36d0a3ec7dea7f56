#include "library/library_location.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/files.h"
#include "lib/app.h"
#include "lib/folders.h"
#include "library/index_sync.h"
#include "library/library.h"
#include "markdown/item_file.h"
#include "search/fts_rank.h"
#include "search/semantic.h"

namespace pebblenook {
namespace {

struct OfferedDirs {
  std::mutex mu;
  std::vector<std::string> dirs;
};

OfferedDirs& offered() {
  static OfferedDirs list;
  return list;
}

bool has_md_extension(std::string_view name) {
  if (name == "..") return false;
  size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "md";
}

Result<std::string> config_folder(const App& app) {
  if (!app.config_dir.empty()) return app.config_dir;
  return config_dir();
}

}  // namespace

void offer_library_dir(const std::string& dir) {
  auto& list = offered();
  std::lock_guard lock(list.mu);
  if (std::find(list.dirs.begin(), list.dirs.end(), dir) == list.dirs.end()) list.dirs.push_back(dir);
}

bool library_dir_offered(const std::string& dir) {
  auto& list = offered();
  std::lock_guard lock(list.mu);
  return std::find(list.dirs.begin(), list.dirs.end(), dir) != list.dirs.end();
}

uint64_t library_marker_check(const std::string& folder) {
  uint64_t count = 0;
  if (DIR* dir = ::opendir((std::filesystem::path(folder) / "items").c_str())) {
    while (dirent* entry = ::readdir(dir))
      if (has_md_extension(entry->d_name)) ++count;
    ::closedir(dir);
  }
  struct stat st {};
  if (::lstat((std::filesystem::path(folder) / "library.db").c_str(), &st) == 0) count = std::max<uint64_t>(count, 1);
  return count;
}

Status set_library_dir(App& app, const std::string& dir) {
  if (!library_dir_offered(dir)) return make_error("Choose the folder with the folder picker first.");

  // Without this, two switches could write library_path.txt in one order and exchange the open
  // library in the other, so the next start would open a different folder from the one in use.
  std::lock_guard switching(app.state.switch_mutex());

  auto next = open_library(dir, app.data_dir, app.clock);
  if (!next) return make_error(next.error());
  attach_vector_index(*next);
  attach_doc_lengths(*next);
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

  Library old;
  {
    auto locked = app.state.lock();
    old = locked.replace_library(std::move(*next));
  }
  old = Library{};  // closes the old index outside the lock

  announce_items_changed(app, {std::nullopt, false, 0, true});
  start_ocr_job(app);
  start_previews_job(app);
  start_site_icons_job(app);
  return {};
}

}  // namespace pebblenook
