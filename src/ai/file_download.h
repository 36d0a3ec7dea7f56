#pragma once
// One verified download: the body streams into a ".part" sibling of the destination while its
// SHA-256 is computed, and takes the destination's name only when its size and digest match.
// Shared by the embedding model and the local engine's downloads.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "core/result.h"
#include "web/http_stream.h"

namespace pebblenook::ai {

struct FileDownload {
  std::string url;
  std::filesystem::path destination;  // the bytes go to destination + ".part" first
  uint64_t size = 0;                  // expected size in bytes
  std::string sha256;                 // expected digest, 64 lowercase hexadecimal digits
};

// Called after each piece written with the bytes of this file received so far.
using ByteProgress = std::function<void(uint64_t received)>;

// Fetches one file from its first byte. On any failure the ".part" file is deleted and the error
// is the text the user reads ("cancelled" when the flag ended it); a file already at the
// destination is replaced only by a complete, verified download.
Status download_file(const FileDownload& file, const web::StreamLimits& limits, const std::atomic<bool>& cancel,
                     const ByteProgress& progress);

// The user-visible texts of a failed download.
namespace download_errors {
std::string did_not_start(const std::string& client_error);
std::string stopped(const std::string& client_error);
// A file operation of a download that failed with `err`: the disk-full sentence when that is the
// cause (the system's text goes to the log), else the system's text.
std::string file_error(int err);
extern const char* const kTooBig;
extern const char* const kFingerprint;
extern const char* const kCancelled;
}  // namespace download_errors

}  // namespace pebblenook::ai
