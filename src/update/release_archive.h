#pragma once
// Unpacking a release package: an archive (tar, compressed or not, or zip) of an install tree.
#include <string>
#include <string_view>

#include "core/result.h"

namespace pebblenook {

// Unpacks `package` into `folder`, which must exist and be empty. Only folders and regular files
// are made; absolute names, "..", links, devices and names given twice are refused, and nothing
// is ever written outside `folder`. Every file and folder is synced before this answers. On
// failure `folder` may hold part of the tree: the caller removes it.
Status unpack_release_archive(std::string_view package, const std::string& folder);

// Makes the entries of a folder (new files, renames) durable; an error when the sync fails.
Status sync_folder_entries(const std::string& folder);

}  // namespace pebblenook
