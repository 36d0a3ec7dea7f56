#pragma once
// The versioned install an update goes into:
//
//   <root>/versions/<version>/pebblenook   one folder per installed release
//   <root>/current -> versions/<version>   the release a launcher starts
//
// A release is unpacked beside the others and `current` is switched in one rename, so a crash at
// any moment leaves either the old or the new release in use, never half of one. A program that
// runs from anywhere else (a build folder, a system path) is not updated by itself.
#include <string>
#include <string_view>

#include "core/result.h"

namespace pebblenook {

struct VersionedInstall {
  std::string root;
  std::string version;  // the folder the running program lies in
  std::string program;  // the program's file name
};

// The versioned install `program_path` (a resolved path, no links) is part of, or the text that
// says why it is none.
Result<VersionedInstall> versioned_install_of(const std::string& program_path);
// The versioned install of the running program (/proc/self/exe).
Result<VersionedInstall> running_versioned_install();

// Whether `version` may name a folder under versions/: letters, digits, ".", "_", "+" and "-",
// not starting with ".".
bool is_version_folder_name(std::string_view version);

// Unpacks `package` into versions/<version>.part, syncs it, renames it to versions/<version> and
// switches `current` to it. Answers the path of the new release's program. On failure everything
// is as it was before, save for a leftover ".part" folder that could not be removed.
Result<std::string> install_release(const VersionedInstall& install, const std::string& version,
                                    std::string_view package);

}  // namespace pebblenook
