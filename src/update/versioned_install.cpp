#include "update/versioned_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <fmt/format.h>

#include "core/files.h"
#include "update/release_archive.h"

namespace pebblenook {

namespace fs = std::filesystem;

namespace {

bool exists_without_following(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

Result<std::string> install_release_file(const VersionedInstall& install, const std::string& version,
                                         const std::string& package_file, const UnpackLimits& limits) {
  if (!is_version_folder_name(version))
    return make_error(
        fmt::format("the update's version cannot name a folder: {version}", fmt::arg("version", version)));
  if (version == install.version) return make_error("the update is the version that is running");
  const std::string versions = install.root + "/versions";
  const std::string target = versions + "/" + version;
  const std::string part = target + ".part";
  const std::string aside = target + ".old";
  const std::string current = install.root + "/current";
  const std::string next_link = install.root + "/current.next";

  std::error_code error;
  fs::remove_all(part, error);  // left by an install that was cut short
  if (error) return make_error(os_error_text(error.value()));
  if (::mkdir(part.c_str(), 0755) != 0) return make_error(os_error_text(errno));
  auto fail = [&](const std::string& text) -> Error {
    std::error_code ignored;
    fs::remove_all(part, ignored);
    return make_error(text);
  };

  if (auto unpacked = unpack_release_file(package_file, part, limits); !unpacked) return fail(unpacked.error());
  struct stat info {};
  const std::string new_program = part + "/" + install.program;
  if (::lstat(new_program.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !(info.st_mode & S_IXUSR))
    return fail(fmt::format("the update package holds no program named {name}", fmt::arg("name", install.program)));

  // A folder of this version that is already there (an install that never switched) is set aside
  // until the switch has happened, and put back if it fails.
  const bool had_target = exists_without_following(target);
  if (had_target) {
    fs::remove_all(aside, error);
    if (error || ::rename(target.c_str(), aside.c_str()) != 0)
      return fail(os_error_text(error ? error.value() : errno));
  }
  auto undo = [&](const std::string& text) -> Error {
    ::unlink(next_link.c_str());
    std::error_code ignored;
    if (exists_without_following(target) && !exists_without_following(part)) fs::remove_all(target, ignored);
    if (had_target) ::rename(aside.c_str(), target.c_str());
    (void)sync_folder_entries(versions);
    return fail(text);
  };
  if (auto renamed = rename_no_replace(part, target); !renamed) return undo(renamed.error());
  if (auto synced = sync_folder_entries(versions); !synced) return undo(synced.error());

  // The switch: a new link under a temporary name, renamed over `current` in one step.
  ::unlink(next_link.c_str());
  if (::symlink(("versions/" + version).c_str(), next_link.c_str()) != 0) return undo(os_error_text(errno));
  if (::rename(next_link.c_str(), current.c_str()) != 0) return undo(os_error_text(errno));
  (void)sync_folder_entries(install.root);  // the switch has happened; a lost sync only risks the old link
  if (had_target) fs::remove_all(aside, error);
  return target + "/" + install.program;
}

}  // namespace pebblenook
