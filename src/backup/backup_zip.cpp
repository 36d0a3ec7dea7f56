// Writing one backup archive, listing the backups and keeping the newest seven.
#include "backup/backup_zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <mutex>

#include "backup/zip_errors.h"
#include "core/files.h"
#include "core/skip_lines.h"
#include "markdown/item_file.h"
#include "text/unicode.h"

namespace pebblenook {

namespace {

struct FolderCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using Folder = std::unique_ptr<DIR, FolderCloser>;

// The runner and backup_now may start a backup in the same second; both would write the same
// ".zip.part" file at once. One backup at a time keeps each archive whole.
std::mutex& backup_mutex() {
  static std::mutex mu;
  return mu;
}

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The archive's own file, written through plain descriptors instead of the zip library's stdio
// ones: stdio gives no way to sync the file before it takes its name, and every step goes past the
// file fault hook like the item writers' steps do. The first system error is kept for the answer.
struct ArchiveFile {
  int fd = -1;
  int error = 0;
};

voidpf ZCALLBACK archive_open(voidpf opaque, const void* path, int) {
  auto* file = static_cast<ArchiveFile*>(opaque);
  if (int err = file_fault(FileStep::open)) {
    file->error = errno = err;
    return nullptr;
  }
  file->fd = ::open(static_cast<const char*>(path), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (file->fd < 0) {
    file->error = errno;
    return nullptr;
  }
  return file;
}

uLong ZCALLBACK archive_read(voidpf, voidpf stream, void* buf, uLong size) {
  auto* file = static_cast<ArchiveFile*>(stream);
  ssize_t n = ::read(file->fd, buf, size);
  if (n < 0) file->error = errno;
  return n < 0 ? 0 : static_cast<uLong>(n);
}

uLong ZCALLBACK archive_write(voidpf, voidpf stream, const void* buf, uLong size) {
  auto* file = static_cast<ArchiveFile*>(stream);
  const char* bytes = static_cast<const char*>(buf);
  uLong done = 0;
  while (done < size) {
    if (int err = file_fault(FileStep::write)) {
      file->error = err;
      break;
    }
    ssize_t n = ::write(file->fd, bytes + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      file->error = errno;
      break;
    }
    done += static_cast<uLong>(n);
  }
  return done;
}

ZPOS64_T ZCALLBACK archive_tell(voidpf, voidpf stream) {
  auto* file = static_cast<ArchiveFile*>(stream);
  off_t at = ::lseek(file->fd, 0, SEEK_CUR);
  return at < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(at);
}

long ZCALLBACK archive_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* file = static_cast<ArchiveFile*>(stream);
  int whence = origin == ZLIB_FILEFUNC_SEEK_CUR ? SEEK_CUR : origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END : SEEK_SET;
  if (::lseek(file->fd, static_cast<off_t>(offset), whence) < 0) {
    file->error = errno;
    return -1;
  }
  return 0;
}

// Without the sync, a power cut soon after the rename can leave the newest backup empty or cut
// short under its final name, and the pruning that follows may already have deleted good ones.
int ZCALLBACK archive_close(voidpf, voidpf stream) {
  auto* file = static_cast<ArchiveFile*>(stream);
  int failed = 0;
  if (int err = file_fault(FileStep::sync)) {
    failed = err;
  } else if (::fsync(file->fd) != 0) {
    failed = errno;
  }
  if (int err = file_fault(FileStep::close); err && !failed) failed = err;
  if (::close(file->fd) != 0 && !failed) failed = errno;
  file->fd = -1;
  if (failed && !file->error) file->error = failed;
  return failed ? -1 : 0;
}

int ZCALLBACK archive_error(voidpf, voidpf stream) { return static_cast<ArchiveFile*>(stream)->error ? 1 : 0; }

zlib_filefunc64_def archive_functions(ArchiveFile& file) {
  zlib_filefunc64_def functions{};
  functions.zopen64_file = archive_open;
  functions.zread_file = archive_read;
  functions.zwrite_file = archive_write;
  functions.ztell64_file = archive_tell;
  functions.zseek64_file = archive_seek;
  functions.zclose_file = archive_close;
  functions.zerror_file = archive_error;
  functions.opaque = &file;
  return functions;
}

// The first system error of the archive's file, else the zip library's own text for rc.
std::string archive_error_text(const ArchiveFile& file, int rc) {
  return file.error ? os_error_text(file.error) : zip_error_text(rc);
}

// An open archive being written; closed (and its file deleted) unless finish() succeeded.
class ZipWriter {
 public:
  ZipWriter(zipFile zip, const ArchiveFile& file) : zip_(zip), file_(file) {}
  ~ZipWriter() {
    if (zip_) zipClose(zip_, nullptr);
  }

  // Adds one entry: deflate level 6, dated 1980-01-01 00:00:00, made on Unix as a 0644 file.
  Status add(const std::string& name, std::string_view bytes) {
    zip_fileinfo info{};
    info.tmz_date.tm_year = 1980;
    info.tmz_date.tm_mon = 0;
    info.tmz_date.tm_mday = 1;
    info.external_fa = static_cast<uLong>(S_IFREG | 0644) << 16;
    bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const uLong made_on_unix = (3u << 8) | 20u;
    const uLong utf8_name_flag = ascii ? 0 : (1u << 11);
    int rc = zipOpenNewFileInZip4_64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0,
                                     -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, made_on_unix,
                                     utf8_name_flag, 0);
    if (rc != ZIP_OK) return make_error(archive_error_text(file_, rc));
    rc = zipWriteInFileInZip(zip_, bytes.data(), static_cast<unsigned>(bytes.size()));
    if (rc != ZIP_OK) return make_error(archive_error_text(file_, rc));
    rc = zipCloseFileInZip(zip_);
    if (rc != ZIP_OK) return make_error(archive_error_text(file_, rc));
    return {};
  }

  // Writes the central directory and closes the file.
  Status finish() {
    if (!zip_) return {};
    int rc = zipClose(zip_, nullptr);
    zip_ = nullptr;
    if (rc != ZIP_OK || file_.error) return make_error(archive_error_text(file_, rc));
    return {};
  }

 private:
  zipFile zip_;
  const ArchiveFile& file_;
};

// Steps 4 to 6: the settings files, then the qualifying item files, then the central directory.
Status write_archive(ZipWriter& zip, const std::string& root) {
  for (const char* name : {"spaces.json", "rules.json"}) {
    auto bytes = read_file_bytes(root + "/" + name);
    if (!bytes) continue;  // a library without this file is normal
    if (auto added = zip.add(name, *bytes); !added) return added;
  }
  const std::string items = root + "/items";
  Folder folder(::opendir(items.c_str()));
  if (!folder) return make_error(os_error_text(errno));
  while (auto file = walk_files_next(folder.get())) {
    if (!ends_with(file->name, ".md") || !is_plain_file_name(file->name)) continue;
    if (!file->size) continue;  // vanished since the listing
    // The item files' own reader: a FIFO or a device in items/ would otherwise hang the backup
    // (holding the backup lock, so every later one too) or read without end, and a link leading
    // out of the library would put someone else's file into the archive.
    const std::string path = items + "/" + file->name;
    auto bytes = read_item_bytes(root, path);
    if (!bytes) {
      if (bytes.error() != os_error_text(ENOENT)) say_skipping(path, bytes.error());
      continue;
    }
    if (auto added = zip.add("items/" + file->name, *bytes); !added) return added;
  }
  return zip.finish();
}

}  // namespace

std::string backup_file_name(int64_t ms) {
  std::string digits;
  for (char c : format_utc_timestamp(ms))
    if (c >= '0' && c <= '9') digits += c;
  return std::string(BACKUP_PREFIX) + digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" + digits.substr(6, 2) +
         "-" + digits.substr(8) + ".zip";
}

bool is_backup_leftover_name(std::string_view name) {
  return text::is_valid_utf8(name) && name.starts_with(BACKUP_PREFIX) && ends_with(name, ".zip.part");
}

void remove_backup_leftovers(const std::string& backups_folder) {
  for (const auto& path : find_temporary_files(backups_folder, is_backup_leftover_name))
    (void)remove_leftover_file(path);
}

bool is_backup_file_name(std::string_view name) {
  return text::is_valid_utf8(name) && name.starts_with(BACKUP_PREFIX) && ends_with(name, ".zip");
}

std::optional<WalkedFile> walk_files_next(DIR* folder) {
  while (true) {
    errno = 0;
    struct dirent* entry = ::readdir(folder);
    if (!entry) return std::nullopt;
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    WalkedFile file{std::string(name), std::nullopt};
    struct stat st {};
    if (::fstatat(::dirfd(folder), entry->d_name, &st, 0) == 0) file.size = st.st_size;
    return file;
  }
}

std::optional<std::string> next_backup_file(DIR* folder) {
  while (auto file = walk_files_next(folder))
    if (is_backup_file_name(file->name)) return std::move(file->name);
  return std::nullopt;
}

std::vector<std::string> list_backups(const std::string& folder) {
  std::vector<std::string> names;
  Folder dir(::opendir(folder.c_str()));
  if (!dir) return names;
  while (auto name = next_backup_file(dir.get())) names.push_back(std::move(*name));
  std::sort(names.begin(), names.end());
  for (auto& name : names) name = folder + "/" + name;
  return names;
}

Result<std::string> write_backup_zip(const std::string& root, const std::string& backups_folder, int64_t time_ms) {
  std::error_code error;
  std::filesystem::create_directories(backups_folder, error);
  if (error) return make_error(os_error_text(error.value()));

  std::lock_guard lock(backup_mutex());
  // What a crash of an earlier backup left; one under way now is claimed and stays.
  remove_backup_leftovers(backups_folder);
  const std::string final_path = backups_folder + "/" + backup_file_name(time_ms);
  const std::string temp_path = final_path + ".part";
  TemporaryFileClaim claim(temp_path);
  ArchiveFile file;
  zlib_filefunc64_def functions = archive_functions(file);
  zipFile raw = zipOpen2_64(temp_path.c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
  if (!raw) {
    ::unlink(temp_path.c_str());
    return make_error(os_error_text(file.error != 0 ? file.error : EIO));
  }
  ZipWriter zip(raw, file);
  Status written = write_archive(zip, root);
  if (written) {
    if (int err = file_fault(FileStep::rename)) {
      written = make_error(os_error_text(err));
    } else if (::rename(temp_path.c_str(), final_path.c_str()) != 0) {
      written = make_error(os_error_text(errno));
    }
  }
  if (!written) {
    zip.finish();  // a no-op when already finished; closes the file before it is deleted
    ::unlink(temp_path.c_str());
    return make_error(written.error());
  }
  // The new archive's name is on the disk before any older one is pruned (and before the answer).
  sync_folder(backups_folder);

  auto backups = list_backups(backups_folder);
  if (backups.size() > BACKUPS_KEPT) {
    for (size_t i = 0; i < backups.size() - BACKUPS_KEPT; ++i) {
      ::unlink(backups[i].c_str());  // a failure (or a folder) stays for the next backup to try
    }
    sync_folder(backups_folder);
  }
  return final_path;
}

}  // namespace pebblenook
