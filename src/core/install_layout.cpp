/*
 * Recognises a versioned install purely from the shape of a program path, without looking at the
 * disk. For the running program the path first comes from the kernel's link and then goes through
 * the same split. The resulting parts are enough to build the launcher path again.
 */
#include "core/install_layout.h"

#include <filesystem>

#include <fmt/format.h>

#include "core/files.h"

namespace pebblenook {

namespace fs = std::filesystem;

namespace {

// The size test must come first: the unsigned subtraction would wrap for a shorter text and
// compare would throw.
bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

Result<VersionedInstall> versioned_install_of(const std::string& program_path) {
  const fs::path program(program_path);
  const fs::path version_folder = program.parent_path();
  const fs::path versions = version_folder.parent_path();
  // /opt/app/versions/1.2.0/pebblenook splits into /opt/app, 1.2.0 and pebblenook.
  // /opt/app/current/pebblenook fails, as its grandparent is named app, which is why links must be
  // resolved beforehand.
  if (program.is_absolute() && versions.filename() == "versions" && versions.has_parent_path() &&
      is_version_folder_name(version_folder.filename().string()) && !program.filename().empty())
    return VersionedInstall{versions.parent_path().string(), version_folder.filename().string(),
                            program.filename().string()};
  return make_error(fmt::format(
      "This copy runs from {folder}, not from a versioned install (<folder>/versions/<version>/), so it cannot update "
      "itself: install the new release by hand.",
      fmt::arg("folder", version_folder.string())));
}

Result<VersionedInstall> running_versioned_install() {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return make_error(os_error_text(error.value()));
  // The kernel marks a program file that was removed or replaced while it ran.
  if (ends_with(self.string(), " (deleted)"))
    return make_error("the running program's file was removed, so it cannot update itself");
  return versioned_install_of(self.string());
}

bool is_version_folder_name(std::string_view version) {
  // Names ending in .part or .old consist of allowed characters, so they need this refusal of
  // their own.
  if (version.empty() || version.size() > 64 || ends_with(version, ".part") || ends_with(version, ".old")) return false;
  auto alnum = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // Together with the ban on slashes below, this keeps the name a single path component and rules
  // out "..".
  if (!alnum(version.front())) return false;
  for (char c : version)
    if (!alnum(c) && c != '.' && c != '_' && c != '+' && c != '-') return false;
  return true;
}

std::string current_program_path(const VersionedInstall& install) {
  // install.version is left out: the link decides the release when the path is opened.
  return install.root + "/current/" + install.program;
}

}  // namespace pebblenook
