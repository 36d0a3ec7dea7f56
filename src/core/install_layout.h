#pragma once
// Where an installed release lies. A versioned install is laid out as
//
//   <root>/versions/<version>/pebblenook   one folder per installed release
//   <root>/current -> versions/<version>   the release a launcher starts
//
// A program that runs from anywhere else (a build folder, a system path) is not updated by itself.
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

// The path that starts whichever release `current` names: <root>/current/<program>.
std::string current_program_path(const VersionedInstall& install);

}  // namespace pebblenook
