// The atomic file write and the stamp the index sync compares.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/files.h"
#include "markdown/item_file.h"
#include "markdown/stamped_read.h"

namespace pebblenook {

Status write_file_replacing(const std::string& path, std::string_view bytes) {
  return replace_file(path, bytes, Durability::synced);
}

FileStamp file_stamp_of(const struct stat& st) {
  FileStamp stamp;
  // Whole milliseconds since 1970; times before 1970 all read as 0.
  if (st.st_mtim.tv_sec >= 0) stamp.mtime = st.st_mtim.tv_sec * 1000 + st.st_mtim.tv_nsec / 1'000'000;
  stamp.size = st.st_size;
  return stamp;
}

FileStamp file_stamp_of(const FileVersion& version) {
  // As file_stamp_of(stat): a time before 1970 reads as 0.
  return FileStamp{version.mtime_ns >= 0 ? version.mtime_ns / 1'000'000 : 0, version.size};
}

Result<FileStamp> file_stamp(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return make_error(os_error_text(errno));
  return file_stamp_of(st);
}

Result<FileStamp> file_stamp_at(int folder_fd, const char* name) {
  struct stat st {};
  if (::fstatat(folder_fd, name, &st, 0) != 0) return make_error(os_error_text(errno));
  return file_stamp_of(st);
}

Result<FileStamp> regular_file_stamp_at(int folder_fd, const char* name) {
  struct stat st {};
  if (::fstatat(folder_fd, name, &st, 0) != 0) return make_error(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return make_error(NOT_A_REGULAR_FILE);
  return file_stamp_of(st);
}

}  // namespace pebblenook
