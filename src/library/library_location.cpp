/*
 * Keeps a process-wide, mutex-guarded list of folder texts that only grows, and counts a folder's
 * items by entry names alone, without opening an item file.
 */
#include "library/library_location.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/files.h"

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
  // A dot at position 0 starts no extension, so ".md" is refused while "a.md" passes; "a.MD"
  // fails, since case counts.
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "md";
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
  // The max lifts only a zero: 0 becomes 1, 5 stays 5. With lstat a link of that name counts even
  // when its target is gone.
  if (::lstat((std::filesystem::path(folder) / "library.db").c_str(), &st) == 0) count = std::max<uint64_t>(count, 1);
  return count;
}

}  // namespace pebblenook
