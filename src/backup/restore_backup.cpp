#include "backup/restore_backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "backup/backup_zip.h"
#include "backup/zip_errors.h"
#include "core/files.h"
#include "markdown/item_file.h"
#include "text/unicode.h"

namespace pebblenook {

namespace {

struct ArchiveCloser {
  void operator()(void* zip) const { unzClose(zip); }
};
using Archive = std::unique_ptr<void, ArchiveCloser>;

bool path_exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The item file name an entry would restore to, or "" when the entry is not an item file.
std::string restorable_name(std::string_view entry) {
  constexpr std::string_view prefix = "items/";
  if (!entry.starts_with(prefix)) return "";
  std::string_view name = entry.substr(prefix.size());
  if (name.size() < 3 || name.substr(name.size() - 3) != ".md" || !is_plain_file_name(name)) return "";
  return std::string(name);
}

// The open entry's bytes; nothing when they cannot be read, exceed the limit or fail their checksum.
std::optional<std::string> read_open_entry(unzFile zip) {
  std::string bytes;
  std::vector<char> buffer(65536);
  while (true) {
    int n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    bytes.append(buffer.data(), static_cast<size_t>(n));
    // More than the limit is never cut short and written as a truncated item file.
    if (static_cast<int64_t>(bytes.size()) > BACKUP_ENTRY_LIMIT) return std::nullopt;
  }
  return bytes;
}

}  // namespace

Result<bool> write_new_file(const std::string& path, std::string_view bytes) {
  // The item writers' own way: "<name>.md.tmp", which the start clears after a crash, and the
  // file and then its folder synced before the restore counts the file as back.
  auto written = create_file_no_replace(path, bytes);
  if (written) return true;
  if (path_exists(path)) return false;  // taken since the caller looked: theirs stays
  return make_error(written.error());
}

Result<uint64_t> restore_backup_zip(const std::string& zip_path, const std::string& root) {
  int probe = ::open(zip_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (probe < 0) return make_error(os_error_text(errno));
  ::close(probe);
  Archive archive(unzOpen64(zip_path.c_str()));
  if (!archive) return make_error(zip_invalid("Could not find EOCD"));
  unzFile zip = archive.get();

  const std::string items = root + "/items";
  const std::string trash = root + "/trash";
  uint64_t restored = 0;
  for (int rc = unzGoToFirstFile(zip); rc != UNZ_END_OF_LIST_OF_FILE; rc = unzGoToNextFile(zip)) {
    if (rc != UNZ_OK) return make_error(zip_error_text(rc));
    unz_file_info64 info;
    rc = unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    if (rc != UNZ_OK) return make_error(zip_error_text(rc));
    std::string entry_name(info.size_filename, '\0');
    rc = unzGetCurrentFileInfo64(zip, &info, entry_name.data(), static_cast<uLong>(entry_name.size()), nullptr, 0,
                                 nullptr, 0);
    if (rc != UNZ_OK) return make_error(zip_error_text(rc));
    if (info.flag & 1) return make_error(zip_unsupported("Password required to decrypt file"));
    if (info.compression_method != 0 && info.compression_method != Z_DEFLATED)
      return make_error(zip_unsupported("Compression method not supported"));
    rc = unzOpenCurrentFile(zip);
    if (rc != UNZ_OK) return make_error(zip_error_text(rc));

    std::string name = restorable_name(entry_name);
    if (name.empty() || info.uncompressed_size > static_cast<uint64_t>(BACKUP_ENTRY_LIMIT) ||
        path_exists(items + "/" + name) || path_exists(trash + "/" + name)) {
      unzCloseCurrentFile(zip);
      continue;
    }
    auto bytes = read_open_entry(zip);
    // Closing checks the checksum of a fully read entry: damaged content is skipped, not restored.
    const bool whole = unzCloseCurrentFile(zip) == UNZ_OK;
    if (!bytes || !whole || !text::is_valid_utf8(*bytes)) continue;
    auto written = write_new_file(items + "/" + name, *bytes);
    if (!written) return make_error(written.error());
    if (*written) ++restored;
  }
  return restored;
}

}  // namespace pebblenook
