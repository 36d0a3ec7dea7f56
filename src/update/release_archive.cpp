#include "update/release_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "core/files.h"

namespace pebblenook {

namespace {

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};

std::string damaged(archive* a) {
  const char* why = archive_error_string(a);
  return std::string("the update package is damaged: ") + (why ? why : "unreadable");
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

Status write_entry(archive* a, const std::string& path, mode_t mode) {
  // O_EXCL: a name given twice is refused instead of overwriting the first.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return make_error(os_error_text(errno));
  std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { ::close(*f); });
  std::vector<char> buffer(1 << 16);
  for (;;) {
    la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
    if (n < 0) return make_error(damaged(a));
    if (n == 0) break;
    for (la_ssize_t written = 0; written < n;) {
      ssize_t w = ::write(fd, buffer.data() + written, static_cast<size_t>(n - written));
      if (w < 0) {
        if (errno == EINTR) continue;
        return make_error(os_error_text(errno));
      }
      written += w;
    }
  }
  if (::fsync(fd) != 0) return make_error(os_error_text(errno));
  return {};
}

}  // namespace

Status unpack_release_archive(std::string_view package, const std::string& folder) {
  std::unique_ptr<archive, ArchiveCloser> reader(archive_read_new());
  if (!reader) return make_error("the update package could not be opened");
  archive* a = reader.get();
  archive_read_support_filter_all(a);
  archive_read_support_format_tar(a);
  archive_read_support_format_gnutar(a);
  archive_read_support_format_zip(a);
  if (archive_read_open_memory(a, package.data(), package.size()) != ARCHIVE_OK) return make_error(damaged(a));

  std::set<std::string> folders{folder};
  for (;;) {
    archive_entry* entry = nullptr;
    int next = archive_read_next_header(a, &entry);
    if (next == ARCHIVE_EOF) break;
    if (next < ARCHIVE_WARN) return make_error(damaged(a));
    const char* name = archive_entry_pathname(entry);
    auto parts = safe_parts(name);
    if (!parts) return make_error(std::string("the update package holds an unsafe name: ") + (name ? name : "?"));
    const auto type = archive_entry_filetype(entry);
    const bool is_folder = type == AE_IFDIR;
    if ((type != AE_IFREG && !is_folder) || archive_entry_hardlink(entry) || archive_entry_symlink(entry))
      return make_error(std::string("the update package holds a link or special file: ") + name);
    if (parts->empty()) {
      if (is_folder) continue;  // the tree's own root, "./"
      return make_error(std::string("the update package holds an unsafe name: ") + name);
    }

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
    if (auto written = write_entry(a, path, mode); !written) return written;
  }

  for (const auto& made : folders)
    if (auto synced = sync_folder_entries(made); !synced) return synced;
  return {};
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
