#pragma once
// Installing a release into a versioned install (core/install_layout.h). A release is unpacked
// beside the others and `current` is switched in one rename, so a crash at any moment leaves
// either the old or the new release in use, never half of one.
#include <string>
#include <string_view>

#include "core/install_layout.h"
#include "core/result.h"
#include "update/release_archive.h"

namespace pebblenook {

// Unpacks the package file into versions/<version>.part, syncs it, renames it to
// versions/<version> and switches `current` to it. Answers the path of the new release's program.
// On failure everything is as it was before, save for a leftover ".part" folder that could not be
// removed.
Result<std::string> install_release_file(const VersionedInstall& install, const std::string& version,
                                         const std::string& package_file, const UnpackLimits& limits = {});

}  // namespace pebblenook
