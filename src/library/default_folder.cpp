/*
 * Works out the library's path by probing the disk afresh on each call, so the answer can change
 * between calls.
 */
#include "library/default_folder.h"

#include <sys/stat.h>

#include <filesystem>

#include "core/folders.h"

namespace pebblenook {

std::string library_folder_in(const std::string& parent) {
  std::filesystem::path base(parent);
  std::filesystem::path earlier = base / "BrightFold";
  struct stat st {};
  // Any stat failure, even denied permission, counts as no "items" folder and falls through to the
  // other name.
  if (::stat((earlier / "items").c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return earlier.string();
  return (base / "pebblenook").string();
}

Result<std::string> default_library_dir() {
  auto parent = xdg_user_dir("DOCUMENTS");
  if (!parent) parent = home_dir();
  if (!parent) return make_error("no Documents or home directory");
  return library_folder_in(*parent);
}

}  // namespace pebblenook
