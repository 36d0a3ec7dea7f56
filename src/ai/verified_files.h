#pragma once
// Model files are checked by their bytes (size and SHA-256) before they are used, not only by their
// size: any file of the right size in the model folder would otherwise be read as the model. A
// stamp in the folder remembers which files were found whole, by their size, modification and
// change times and inode, so that only a file changed since is read again, and a start stays quick.
#include <atomic>
#include <filesystem>
#include <vector>

#include "ai/model_files.h"
#include "core/result.h"

namespace pebblenook::ai {

inline constexpr const char* kVerifiedStampName = ".verified";

// Whether the stamp vouches for the files it remembers: at the user's "Try again" every file is
// read, whatever the stamp says (the stamp may be wrong about a disk that changed under it).
enum class Stamp { trusted, ignored };

// What the user reads when a present file does not hold the bytes it should.
inline constexpr const char* kDamagedModelFiles =
    "The model files are damaged. Choose Try again to fetch what is damaged.";

// The entries whose file in `folder` is missing or does not hold the entry's bytes, in manifest
// order; files remembered in the stamp as whole and unchanged since are not read (unless the stamp
// is ignored). Files found whole are remembered. Fails with "cancelled" (download_errors::kCancelled)
// once `cancel` is set; it is looked at between reads.
Result<std::vector<ModelFile>> unverified_model_files(const std::vector<ModelFile>& manifest,
                                                      const std::filesystem::path& folder,
                                                      const std::atomic<bool>& cancel, Stamp stamp = Stamp::trusted);

// Fails with kDamagedModelFiles unless every file of the manifest is whole (as above).
Status verify_model_files(const std::vector<ModelFile>& manifest, const std::filesystem::path& folder,
                          const std::atomic<bool>& cancel);

// Remembers the file of `entry` as whole, as it is now (after a download that checked its bytes).
void remember_verified(const ModelFile& entry, const std::filesystem::path& folder);

}  // namespace pebblenook::ai
