#include "ai/verified_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "ai/file_download.h"
#include "core/files.h"
#include "core/sha256.h"

namespace pebblenook::ai {
namespace {

// Readers and writers of stamps take turns (the download and a load may meet).
std::mutex stamp_mu;

// A file as it is on disk now; a stamp line holds the digest it was found to have with this.
struct Seen {
  uint64_t size = 0;
  int64_t mtime_ns = 0;
  // Every write and every change of the modification time (touch -d, cp -p) sets it to now: a file
  // changed and given its old time back is read again.
  int64_t ctime_ns = 0;
  uint64_t dev = 0;
  uint64_t ino = 0;
  bool operator==(const Seen&) const = default;
};

std::optional<Seen> seen(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Seen{static_cast<uint64_t>(st.st_size), st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec,
              st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec, static_cast<uint64_t>(st.st_dev),
              static_cast<uint64_t>(st.st_ino)};
}

struct StampLine {
  std::string sha256;
  Seen at;
  std::string name;
};

// Lines of "sha256 size mtime_ns ctime_ns dev ino name"; anything else in the file is ignored
// (a line of an older stamp without the ctime does not read as one, so its file is read again).
std::vector<StampLine> read_stamp(const std::filesystem::path& folder) {
  std::vector<StampLine> lines;
  std::ifstream in(folder / kVerifiedStampName);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    StampLine l;
    if (fields >> l.sha256 >> l.at.size >> l.at.mtime_ns >> l.at.ctime_ns >> l.at.dev >> l.at.ino >> l.name)
      lines.push_back(l);
  }
  return lines;
}

void write_stamp(const std::filesystem::path& folder, const std::vector<StampLine>& lines) {
  std::string text;
  for (const auto& l : lines)
    text += fmt::format("{} {} {} {} {} {} {}\n", l.sha256, l.at.size, l.at.mtime_ns, l.at.ctime_ns, l.at.dev, l.at.ino,
                        l.name);
  // Not remembered when it cannot be written: the files are read again next time.
  auto temporary = write_synced_temporary_in(folder.string(), text);
  if (!temporary) return;
  if (::rename(temporary->c_str(), (folder / kVerifiedStampName).c_str()) != 0) ::unlink(temporary->c_str());
}

void remember(std::vector<StampLine>& lines, const ModelFile& entry, const Seen& at) {
  std::erase_if(lines, [&](const StampLine& l) { return l.name == entry.file_name; });
  lines.push_back({entry.sha256, at, entry.file_name});
}

enum class Check { whole, not_whole, cancelled };

Check hash_file(const ModelFile& entry, const std::filesystem::path& path, const std::atomic<bool>& cancel) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Check::not_whole;
  Sha256 digest;
  std::string buffer(1 << 20, '\0');
  uint64_t count = 0;
  while (in) {
    if (cancel.load()) return Check::cancelled;
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    auto n = static_cast<size_t>(in.gcount());
    if (n == 0) break;
    count += n;
    if (count > entry.size) return Check::not_whole;
    digest.update(std::string_view(buffer.data(), n));
  }
  if (in.bad()) return Check::not_whole;
  return count == entry.size && to_hex(digest.finish()) == entry.sha256 ? Check::whole : Check::not_whole;
}

}  // namespace

Result<std::vector<ModelFile>> unverified_model_files(const std::vector<ModelFile>& manifest,
                                                      const std::filesystem::path& folder,
                                                      const std::atomic<bool>& cancel, Stamp stamp) {
  std::vector<StampLine> lines;
  if (stamp == Stamp::trusted) {
    std::lock_guard lock(stamp_mu);
    lines = read_stamp(folder);
  }
  std::vector<ModelFile> wanted;
  std::vector<std::pair<ModelFile, Seen>> learned;
  for (const auto& entry : manifest) {
    const std::filesystem::path path = folder / entry.file_name;
    auto before = seen(path);
    if (!before || before->size != entry.size) {
      wanted.push_back(entry);
      continue;
    }
    bool remembered = std::any_of(lines.begin(), lines.end(), [&](const StampLine& l) {
      return l.name == entry.file_name && l.sha256 == entry.sha256 && l.at == *before;
    });
    if (remembered) continue;
    switch (hash_file(entry, path, cancel)) {
      case Check::cancelled: return make_error(download_errors::kCancelled);
      case Check::not_whole: wanted.push_back(entry); continue;
      case Check::whole: break;
    }
    // Changed while it was read: not remembered, read again next time.
    if (seen(path) == before) learned.emplace_back(entry, *before);
  }
  if (!learned.empty()) {
    std::lock_guard lock(stamp_mu);
    // Read again: lines another thread wrote meanwhile stay.
    std::vector<StampLine> current = read_stamp(folder);
    for (const auto& [entry, at] : learned) remember(current, entry, at);
    write_stamp(folder, current);
  }
  return wanted;
}

Status verify_model_files(const std::vector<ModelFile>& manifest, const std::filesystem::path& folder,
                          const std::atomic<bool>& cancel) {
  auto wanted = unverified_model_files(manifest, folder, cancel);
  if (!wanted) return Error{wanted.error()};
  if (!wanted->empty()) return make_error(kDamagedModelFiles);
  return {};
}

void remember_verified(const ModelFile& entry, const std::filesystem::path& folder) {
  auto now = seen(folder / entry.file_name);
  if (!now) return;
  std::lock_guard lock(stamp_mu);
  std::vector<StampLine> lines = read_stamp(folder);
  remember(lines, entry, *now);
  write_stamp(folder, lines);
}

}  // namespace pebblenook::ai
