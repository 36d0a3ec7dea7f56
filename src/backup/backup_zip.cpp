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

// An open archive being written; closed (and its file deleted) unless finish() succeeded.
class ZipWriter {
 public:
  explicit ZipWriter(zipFile zip) : zip_(zip) {}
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
    if (rc != ZIP_OK) return make_error(zip_error_text(rc));
    errno = 0;
    rc = zipWriteInFileInZip(zip_, bytes.data(), static_cast<unsigned>(bytes.size()));
    if (rc != ZIP_OK) return make_error(rc == ZIP_ERRNO && errno != 0 ? os_error_text(errno) : zip_error_text(rc));
    rc = zipCloseFileInZip(zip_);
    if (rc != ZIP_OK) return make_error(zip_error_text(rc));
    return {};
  }

  // Writes the central directory and closes the file.
  Status finish() {
    if (!zip_) return {};
    int rc = zipClose(zip_, nullptr);
    zip_ = nullptr;
    if (rc != ZIP_OK) return make_error(zip_error_text(rc));
    return {};
  }

 private:
  zipFile zip_;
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
  const std::string final_path = backups_folder + "/" + backup_file_name(time_ms);
  const std::string temp_path = final_path + ".part";
  errno = 0;
  zipFile raw = zipOpen64(temp_path.c_str(), APPEND_STATUS_CREATE);
  if (!raw) return make_error(os_error_text(errno != 0 ? errno : EIO));
  ZipWriter zip(raw);
  Status written = write_archive(zip, root);
  if (written && ::rename(temp_path.c_str(), final_path.c_str()) != 0) written = make_error(os_error_text(errno));
  if (!written) {
    zip.finish();  // a no-op when already finished; closes the file before it is deleted
    ::unlink(temp_path.c_str());
    return make_error(written.error());
  }

  auto backups = list_backups(backups_folder);
  if (backups.size() > BACKUPS_KEPT) {
    for (size_t i = 0; i < backups.size() - BACKUPS_KEPT; ++i) {
      ::unlink(backups[i].c_str());  // a failure (or a folder) stays for the next backup to try
    }
  }
  return final_path;
}

}  // namespace pebblenook
