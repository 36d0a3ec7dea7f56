#include "update/release_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "core/files.h"

namespace pebblenook {

namespace {

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};

std::string damaged(archive* a) {
  const char* why = archive_error_string(a);
  return fmt::format("the update package is damaged: {reason}", fmt::arg("reason", why ? why : "unreadable"));
}

// The entry's name as parts below the folder ("./" and empty parts dropped), or nothing when the
// name is absolute or climbs out with "..".
std::optional<std::vector<std::string>> safe_parts(const char* name) {
  if (!name || name[0] == '/') return std::nullopt;
  std::vector<std::string> parts;
  std::string_view rest = name;
  while (!rest.empty()) {
    size_t end = rest.find('/');
    std::string_view part = rest.substr(0, end);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return parts;
}

Status make_folder(const std::string& path, std::set<std::string>& made) {
  if (::mkdir(path.c_str(), 0755) == 0) {
    made.insert(path);
    return {};
  }
  int err = errno;
  struct stat info {};
  // Only a folder this unpack made (or the tree's own root) may be entered again; lstat, so a
  // link is never followed.
  if (err == EEXIST && ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
  return make_error(os_error_text(err));
}

Status write_entry(archive* a, const std::string& path, mode_t mode, uint64_t& budget) {
  // O_EXCL: a name given twice is refused instead of overwriting the first.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return make_error(os_error_text(errno));
  std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { ::close(*f); });
  std::vector<char> buffer(1 << 16);
  for (;;) {
    la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
    if (n < 0) return make_error(damaged(a));
    if (n == 0) break;
    if (static_cast<uint64_t>(n) > budget) return make_error("the update package unpacks to more than it may");
    budget -= static_cast<uint64_t>(n);
    for (la_ssize_t written = 0; written < n;) {
      ssize_t w = ::write(fd, buffer.data() + written, static_cast<size_t>(n - written));
      if (w < 0) {
        if (errno == EINTR) continue;
        return make_error(os_error_text(errno));
      }
      written += w;
    }
  }
  return {};
}

// The number in a tar header's size field: octal digits, or base-256 when the first byte has its
// high bit set.
std::optional<uint64_t> tar_size(const unsigned char* field) {
  uint64_t value = 0;
  if (field[0] & 0x80) {
    if (field[0] != 0x80) return std::nullopt;  // negative or too large for any release
    for (int i = 1; i < 12; ++i) {
      if (value >> 56) return std::nullopt;
      value = value << 8 | field[i];
    }
    return value;
  }
  int i = 0;
  while (i < 12 && field[i] == ' ') ++i;
  for (; i < 12 && field[i] >= '0' && field[i] <= '7'; ++i) value = value << 3 | static_cast<uint64_t>(field[i] - '0');
  for (; i < 12; ++i)
    if (field[i] != ' ' && field[i] != 0) return std::nullopt;
  return value;
}

// Walks the tar stream itself (decompressed, headers and padded bodies) and succeeds only when it
// reaches the two zero blocks that end an archive. libarchive takes a stream that stops at an
// entry boundary for a whole archive; a release cut there would install without its later files.
Status check_tar_end(archive* raw) {
  constexpr size_t kBlock = 512;
  std::vector<unsigned char> block;
  block.reserve(kBlock);
  uint64_t skip = 0;  // bytes of an entry's body still to pass
  int zero_blocks = 0;
  std::vector<unsigned char> buffer(1 << 16);
  for (;;) {
    la_ssize_t n = archive_read_data(raw, buffer.data(), buffer.size());
    if (n < 0) return make_error(damaged(raw));
    if (n == 0) break;
    const unsigned char* p = buffer.data();
    size_t left = static_cast<size_t>(n);
    while (left > 0) {
      if (skip > 0) {
        size_t passed = static_cast<size_t>(std::min<uint64_t>(skip, left));
        skip -= passed;
        p += passed;
        left -= passed;
        continue;
      }
      size_t taken = std::min(left, kBlock - block.size());
      block.insert(block.end(), p, p + taken);
      p += taken;
      left -= taken;
      if (block.size() < kBlock) continue;
      if (std::all_of(block.begin(), block.end(), [](unsigned char c) { return c == 0; })) {
        if (++zero_blocks == 2) return {};
      } else {
        if (zero_blocks > 0) return make_error("the update package is damaged: data after its end");
        auto size = tar_size(block.data() + 124);
        if (!size) return make_error("the update package is damaged: a tar header has no valid size");
        const char type = static_cast<char>(block[156]);
        // Links, devices, folders and fifos carry no body whatever their size field says.
        if (type >= '1' && type <= '6') *size = 0;
        skip = (*size + kBlock - 1) / kBlock * kBlock;
      }
      block.clear();
    }
  }
  return make_error("the update package is cut short: its archive does not end");
}

using Opener = std::function<int(archive*)>;

std::unique_ptr<archive, ArchiveCloser> open_reader(const Opener& open, bool raw) {
  std::unique_ptr<archive, ArchiveCloser> reader(archive_read_new());
  if (!reader) return reader;
  archive* a = reader.get();
  archive_read_support_filter_all(a);
  if (raw) {
    archive_read_support_format_raw(a);
  } else {
    archive_read_support_format_tar(a);
    archive_read_support_format_gnutar(a);
    // The seekable reader takes its list of files from the central directory at the end, so a
    // zip cut short is refused too.
    archive_read_support_format_zip_seekable(a);
  }
  if (open(a) != ARCHIVE_OK) reader.reset();
  return reader;
}

Status unpack(const Opener& open, const std::string& folder, const UnpackLimits& limits) {
  auto reader = open_reader(open, false);
  if (!reader) return make_error("the update package is damaged: it cannot be read");
  archive* a = reader.get();

  std::set<std::string> folders{folder};
  uint64_t budget = limits.bytes;
  uint64_t entries = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    int next = archive_read_next_header(a, &entry);
    if (next == ARCHIVE_EOF) break;
    if (next < ARCHIVE_WARN) return make_error(damaged(a));
    if (++entries > limits.entries) return make_error("the update package holds more files than it may");
    const char* name = archive_entry_pathname(entry);
    auto parts = safe_parts(name);
    if (!parts)
      return make_error(
          fmt::format("the update package holds an unsafe name: {name}", fmt::arg("name", name ? name : "?")));
    const auto type = archive_entry_filetype(entry);
    const bool is_folder = type == AE_IFDIR;
    if ((type != AE_IFREG && !is_folder) || archive_entry_hardlink(entry) || archive_entry_symlink(entry))
      return make_error(fmt::format("the update package holds a link or special file: {name}", fmt::arg("name", name)));
    if (parts->empty()) {
      if (is_folder) continue;  // the tree's own root, "./"
      return make_error(fmt::format("the update package holds an unsafe name: {name}", fmt::arg("name", name)));
    }
    if (archive_entry_size_is_set(entry) && static_cast<uint64_t>(archive_entry_size(entry)) > budget)
      return make_error("the update package unpacks to more than it may");

    std::string path = folder;
    const size_t folder_parts = is_folder ? parts->size() : parts->size() - 1;
    for (size_t i = 0; i < folder_parts; ++i) {
      path += "/" + (*parts)[i];
      if (auto made = make_folder(path, folders); !made) return made;
    }
    if (is_folder) continue;
    path += "/" + parts->back();
    // Only the permission bits that make sense for a program's files: never set-id or sticky.
    const mode_t mode = (archive_entry_perm(entry) & 0755) | 0600;
    if (auto written = write_entry(a, path, mode, budget); !written) return written;
  }

  const int format = archive_format(a) & ARCHIVE_FORMAT_BASE_MASK;
  if (format == ARCHIVE_FORMAT_TAR) {
    auto raw = open_reader(open, true);
    if (!raw) return make_error("the update package is damaged: it cannot be read");
    archive_entry* entry = nullptr;
    if (archive_read_next_header(raw.get(), &entry) != ARCHIVE_OK) return make_error(damaged(raw.get()));
    if (auto ended = check_tar_end(raw.get()); !ended) return ended;
  }

  // One sync of the file system for the whole tree: a sync per file made an install of many
  // small files take minutes.
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return make_error(os_error_text(errno));
  int synced = ::syncfs(fd);
  int err = errno;
  ::close(fd);
  if (synced != 0) return make_error(os_error_text(err));
  return {};
}

}  // namespace

Status unpack_release_file(const std::string& package_file, const std::string& folder, const UnpackLimits& limits) {
  return unpack([&](archive* a) { return archive_read_open_filename(a, package_file.c_str(), 1 << 16); }, folder,
                limits);
}

Status unpack_release_archive(std::string_view package, const std::string& folder, const UnpackLimits& limits) {
  return unpack([&](archive* a) { return archive_read_open_memory(a, package.data(), package.size()); }, folder,
                limits);
}

Status sync_folder_entries(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return make_error(os_error_text(errno));
  int synced = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (synced != 0) return make_error(os_error_text(err));
  return {};
}

}  // namespace pebblenook
