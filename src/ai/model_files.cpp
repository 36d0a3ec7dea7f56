/*
 * Describes model files by address, size and digest, finds those absent from a folder and
 * downloads a list of them one after another. The search for missing files compares sizes only, so
 * a damaged file of the right length passes it; the intact check also covers the digest. Each
 * completed download is recorded as verified before the next one starts.
 */
#include "ai/model_files.h"

#include <sys/stat.h>

#include "ai/file_download.h"
#include "ai/verified_files.h"

#ifndef PEBBLENOOK_MODEL_HUB_ORIGIN
// Applies only when the build defines no origin of its own.
#define PEBBLENOOK_MODEL_HUB_ORIGIN "https://huggingface.co"
#endif

namespace pebblenook::ai {

// The path "onnx/model_q4.onnx" is kept whole in the address but stored as "model_q4.onnx". Base
// and path are joined as they are, so the base must end with "/".
ModelFile model_file(std::string_view base, std::string_view relative_path, uint64_t size, std::string_view sha256) {
  size_t slash = relative_path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? relative_path : relative_path.substr(slash + 1);
  return ModelFile{std::string(base) + std::string(relative_path), std::string(name), std::string(sha256), size};
}

std::vector<ModelFile> missing_model_files(const std::vector<ModelFile>& manifest,
                                           const std::filesystem::path& folder) {
  std::vector<ModelFile> missing;
  for (const auto& entry : manifest) {
    struct stat st {};
    if (::stat((folder / entry.file_name).c_str(), &st) != 0 || static_cast<uint64_t>(st.st_size) != entry.size)
      missing.push_back(entry);
  }
  return missing;
}

// A check that itself fails also counts as not intact.
bool model_file_intact(const ModelFile& entry, const std::filesystem::path& folder) {
  static const std::atomic<bool> never{false};
  auto unverified = unverified_model_files({entry}, folder, never);
  return unverified && unverified->empty();
}

Status download_manifest(const web::StreamLimits& limits, const std::filesystem::path& folder,
                         const std::vector<ModelFile>& entries, const std::atomic<bool>& cancel,
                         const ManifestProgress& progress) {
  uint64_t total = 0;
  for (const auto& e : entries) total += e.size;
  // For the whole embedding model this is 217,568,394 / 200 = 1,087,841 bytes. Its first file has
  // only 519,322, so it is reported just once, when its last byte is written, which is before its
  // digest is compared.
  const uint64_t threshold = total / 200;
  uint64_t done_before = 0;
  uint64_t last_reported = 0;
  for (const auto& entry : entries) {
    auto report = [&](uint64_t count) {
      uint64_t done = done_before + count;
      if (done - last_reported >= threshold || count == entry.size) {
        if (progress) progress(done, total);
        last_reported = done;
      }
    };
    auto fetched = download_file(FileDownload{entry.url, folder / entry.file_name, entry.size, entry.sha256}, limits,
                                 cancel, report);
    if (!fetched) return fetched;
    // Its bytes were checked on the way in: a load need not read it again.
    remember_verified(entry, folder);
    // Moves on only after success, so the next file's counts continue from the sum of the finished
    // ones.
    done_before += entry.size;
  }
  return {};
}

std::string model_hub_origin() { return PEBBLENOOK_MODEL_HUB_ORIGIN; }

std::vector<ModelFile> embedding_model_manifest(std::string_view origin) {
  std::string base = std::string(origin) +
                     "/onnx-community/embeddinggemma-300m-ONNX/resolve/5090578d9565bb06545b4552f76e6bc2c93e4a66/";
  return {
      model_file(base, "onnx/model_q4.onnx", 519'322,
                 "ad1dfee81a70f7944b9b9d1cc6e48075b832881cf33fab2f2b248be78f3f0043"),
      model_file(base, "onnx/model_q4.onnx_data", 196'725'760,
                 "599962c3143b040de2dd05e5975be3e9091dd067cacc6a8f7186e3203bab9e02"),
      model_file(base, "tokenizer.json", 20'323'312,
                 "4dda02faaf32bc91031dc8c88457ac272b00c1016cc679757d1c441b248b9c47"),
  };
}

}  // namespace pebblenook::ai
