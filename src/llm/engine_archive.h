#pragma once
// Unpacking the engine archive (zip or tar, libarchive underneath) into a folder. Only plain files
// and folders are written, and only below the folder: a name with a ".." part, an absolute name
// or a link of any kind fails the whole unpack.
#include <filesystem>

#include "core/result.h"

namespace pebblenook::llm {

// Fails with "Couldn't unpack the engine: {}".
Status unpack_engine_archive(const std::filesystem::path& archive, const std::filesystem::path& destination);

}  // namespace pebblenook::llm
