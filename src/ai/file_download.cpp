#include "ai/file_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "core/fd.h"
#include "core/files.h"
#include "core/sha256.h"

namespace pebblenook::ai {

namespace download_errors {
std::string did_not_start(const std::string& client_error) {
  return fmt::format("The download didn't start ({reason}). Check your connection and try again.",
                     fmt::arg("reason", client_error));
}
std::string stopped(const std::string& client_error) {
  return fmt::format("The download stopped ({reason}). Try again.", fmt::arg("reason", client_error));
}
const char* const kTooBig = "The download was bigger than expected, so it was thrown away.";
const char* const kFingerprint = "The downloaded file didn't match its fingerprint, so it was thrown away. Try again.";
const char* const kCancelled = "cancelled";

std::string file_error(int err) {
  std::string text = os_error_text(err);
  const char* full = web::disk_full_text(err);
  if (!full) return text;
  std::fprintf(stderr, "download: %s\n", text.c_str());
  return full;
}
}  // namespace download_errors

namespace {

Error write_error(int err) { return make_error(download_errors::file_error(err)); }

// Writes the body to the partial file, counting and hashing it on the way.
class PartFile : public web::StreamSink {
 public:
  PartFile(const FileDownload& file, std::string path, const ByteProgress& progress)
      : file_(file), path_(std::move(path)), progress_(progress) {}
  Status begin() override {
    fd_ = Fd(::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd_.valid()) return write_error(errno);
    return {};
  }

  Status write(std::string_view piece) override {
    count_ += piece.size();
    // Bytes past the expected size are neither hashed nor written.
    if (count_ > file_.size) return make_error(download_errors::kTooBig);
    digest_.update(piece);
    while (!piece.empty()) {
      ssize_t n = ::write(fd_.get(), piece.data(), piece.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return write_error(errno);
      }
      piece.remove_prefix(static_cast<size_t>(n));
    }
    if (progress_) progress_(count_);
    return {};
  }

  // End of body: on disk, and the size and digest the manifest names.
  Status finish() {
    if (::fsync(fd_.get()) != 0) return write_error(errno);
    std::string hex = to_hex(digest_.finish());
    if (count_ != file_.size || hex != file_.sha256) return make_error(download_errors::kFingerprint);
    if (fd_.close() != 0) return write_error(errno);
    return {};
  }

 private:
  const FileDownload& file_;
  std::string path_;
  const ByteProgress& progress_;
  Fd fd_;
  uint64_t count_ = 0;
  Sha256 digest_;
};

Status fetch_into(const FileDownload& file, const std::string& part, const web::StreamLimits& limits,
                  const std::atomic<bool>& cancel, const ByteProgress& progress) {
  PartFile sink(file, part, progress);
  if (auto failed = web::stream_get(file.url, limits, sink, cancel)) {
    // A common cause reads as a sentence of its own; the client's words go to the log.
    const char* common = web::common_failure_text(failed->cause);
    if (common && (failed->kind == web::StreamFailure::request || failed->kind == web::StreamFailure::body)) {
      std::fprintf(stderr, "download of %s: %s\n", file.url.c_str(), failed->message.c_str());
      return make_error(common);
    }
    switch (failed->kind) {
      case web::StreamFailure::request: return make_error(download_errors::did_not_start(failed->message));
      case web::StreamFailure::body: return make_error(download_errors::stopped(failed->message));
      case web::StreamFailure::sink: return make_error(failed->message);
      case web::StreamFailure::cancelled: return make_error(download_errors::kCancelled);
    }
  }
  // The end of the body is a read too: a cancel that came with it still counts.
  if (cancel.load()) return make_error(download_errors::kCancelled);
  if (auto done = sink.finish(); !done) return done;
  if (std::rename(part.c_str(), file.destination.c_str()) != 0) return write_error(errno);
  // The file counts as present from now on (no download asks for it again): its name must
  // survive a power cut as its bytes do.
  sync_parent_folder(file.destination.string());
  return {};
}

}  // namespace

Status download_file(const FileDownload& file, const web::StreamLimits& limits, const std::atomic<bool>& cancel,
                     const ByteProgress& progress) {
  std::string part = file.destination.string() + ".part";
  Status outcome = fetch_into(file, part, limits, cancel, progress);
  if (!outcome) ::unlink(part.c_str());
  return outcome;
}

}  // namespace pebblenook::ai
