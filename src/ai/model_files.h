#pragma once
// Manifests of model files: what a model consists of, which of its files are missing, and the
// download loop that fetches a list of them into a folder with size and digest checks.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "web/http_stream.h"

namespace pebblenook::ai {

struct ModelFile {
  std::string url;        // base address + the relative path at the source
  std::string file_name;  // the last "/"-separated component: files are stored flat
  std::string sha256;     // 64 lowercase hexadecimal digits
  uint64_t size = 0;
};

// An entry from a base address and a relative path at the source.
ModelFile model_file(std::string_view base, std::string_view relative_path, uint64_t size, std::string_view sha256);

// The entries, in manifest order, whose file in `folder` is missing, unreadable or of another
// size. Reads no content.
std::vector<ModelFile> missing_model_files(const std::vector<ModelFile>& manifest, const std::filesystem::path& folder);

// True when the file in `folder` exists with the entry's size and digest (reads the whole file
// unless it was found whole before and has not changed since; see verified_files.h).
bool model_file_intact(const ModelFile& entry, const std::filesystem::path& folder);

// Called with (bytes done, bytes in all) across the whole list.
using ManifestProgress = std::function<void(uint64_t done, uint64_t total)>;

// Downloads the entries in order into `folder`, each through its ".part" sibling. Progress goes
// out whenever 1/200 of the total has arrived since the last report, and when a file completes.
// The first failure stops the loop; files completed before it stay.
Status download_manifest(const web::StreamLimits& limits, const std::filesystem::path& folder,
                         const std::vector<ModelFile>& entries, const std::atomic<bool>& cancel,
                         const ManifestProgress& progress);

// The sentence-embedding model of search by meaning.
inline constexpr const char* kEmbeddingModelName = "embeddinggemma-300m-q4";
inline constexpr uint64_t kEmbeddingModelSize = 217'568'394;  // the three files together
// The model hub's origin this program was built with (scheme and host, no closing "/").
std::string model_hub_origin();
// The three files of the embedding model at the pinned revision of the hub at `origin`.
std::vector<ModelFile> embedding_model_manifest(std::string_view origin);

}  // namespace pebblenook::ai
