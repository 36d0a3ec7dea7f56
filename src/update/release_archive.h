#pragma once
// Unpacking a release package: an archive (tar, compressed or not, or zip) of an install tree.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace pebblenook {

// What one package may unpack to. A signed package is trusted to be ours, not to be small: a
// few megabytes of gzip can hold gigabytes of zeros.
struct UnpackLimits {
  uint64_t bytes = uint64_t{1} << 30;  // all files together
  uint64_t entries = 200'000;
};

// Unpacks the package file at `package_file` into `folder`, which must exist and be empty. Only
// folders and regular files are made; absolute names, "..", links, devices and names given twice
// are refused, and nothing is ever written outside `folder`. A tar must end in its end-of-archive
// blocks: one cut short, even between two entries, is refused. The tree is synced once, at the
// end, before this answers. On failure `folder` may hold part of the tree: the caller removes it.
Status unpack_release_file(const std::string& package_file, const std::string& folder, const UnpackLimits& limits = {});
// The same for a package held in memory.
Status unpack_release_archive(std::string_view package, const std::string& folder, const UnpackLimits& limits = {});

// Makes the entries of a folder (new files, renames) durable; an error when the sync fails.
Status sync_folder_entries(const std::string& folder);

}  // namespace pebblenook
