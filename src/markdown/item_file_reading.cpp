// The one way item files are read. items/ is a folder the user and sync clients write into, so a
// name ending in ".md" may be anything: a FIFO (an open waits for a writer that never comes), a
// device such as /dev/zero (endless), a file of gigabytes, or a link to a file outside the library
// (which would then be indexed, shown and backed up as if it were an item).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "core/fd.h"
#include "core/files.h"
#include "markdown/item_file.h"
#include "markdown/stamped_read.h"
#include "text/unicode.h"

namespace pebblenook {
namespace {

std::optional<std::string> real_path(const std::string& path) {
  char buf[PATH_MAX];
  if (!::realpath(path.c_str(), buf)) return std::nullopt;
  return std::string(buf);
}

bool is_inside(const std::string& path, const std::optional<std::string>& folder) {
  if (!folder) return false;
  if (*folder == "/") return true;
  return path.size() > folder->size() && path.compare(0, folder->size(), *folder) == 0 && path[folder->size()] == '/';
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Where the opened file really is: the kernel's name for the descriptor, so a link swapped after
// the check cannot redirect the read.
std::optional<std::string> opened_path(int fd, const std::string& fallback) {
  char buf[PATH_MAX];
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(proc.c_str(), buf, sizeof buf - 1);
  if (n > 0) return std::string(buf, static_cast<size_t>(n));
  return real_path(fallback);
}

}  // namespace

bool link_leads_out_of_library(const std::string& root, const std::string& target_real_path,
                               const std::string& link_path) {
  // The library folder, and the folder holding the link (items/ may itself be a link to a synced
  // folder elsewhere).
  return !is_inside(target_real_path, real_path(root)) && !is_inside(target_real_path, real_path(folder_of(link_path)));
}

namespace {

std::atomic<ItemReadHook> read_hook{nullptr};

// read_item_bytes, also answering the stamp the opened file had before its bytes were read.
Result<std::string> read_bytes_stamped(const std::string& root, const std::string& path, FileStamp* stamp,
                                       FileVersion* version = nullptr) {
  struct stat st {};
  // Looked at before opening: opening a device may itself do something.
  if (::stat(path.c_str(), &st) != 0) return make_error(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return make_error(NOT_A_REGULAR_FILE);
  // Non-blocking, so a FIFO put there since the look above cannot make the open wait.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return make_error(os_error_text(errno));
  if (::fstat(fd.get(), &st) != 0) return make_error(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return make_error(NOT_A_REGULAR_FILE);
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    auto target = opened_path(fd.get(), path);
    if (!target || link_leads_out_of_library(root, *target, path)) return make_error(LINK_LEADS_OUT);
  }
  if (st.st_size > MAX_ITEM_FILE_BYTES) return make_error(too_big_for_an_item(st.st_size));
  if (stamp) *stamp = file_stamp_of(st);
  if (version) *version = file_version_of(st);

  // At most one byte past the limit: a file that grows while it is read is still refused.
  std::string bytes;
  bytes.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const size_t room = static_cast<size_t>(MAX_ITEM_FILE_BYTES + 1) - bytes.size();
    const ssize_t n = ::read(fd.get(), buf, std::min(sizeof buf, room));
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(os_error_text(errno));
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
    if (static_cast<int64_t>(bytes.size()) > MAX_ITEM_FILE_BYTES) {
      struct stat now {};
      const int64_t size = ::fstat(fd.get(), &now) == 0 ? now.st_size : MAX_ITEM_FILE_BYTES + 1;
      return make_error(too_big_for_an_item(std::max<int64_t>(size, MAX_ITEM_FILE_BYTES + 1)));
    }
  }
  if (ItemReadHook hook = read_hook.load()) hook(path);
  return bytes;
}

}  // namespace

void set_item_read_hook(ItemReadHook hook) { read_hook.store(hook); }

Result<std::string> read_item_bytes(const std::string& root, const std::string& path) {
  return read_bytes_stamped(root, path, nullptr);
}

Result<StampedItemText> read_stamped_item_text(const std::string& root, const std::string& path) {
  StampedItemText read;
  auto bytes = read_bytes_stamped(root, path, &read.stamp, &read.version);
  if (!bytes) return make_error(bytes.error());
  if (!text::is_valid_utf8(*bytes)) return make_error("stream did not contain valid UTF-8");
  read.text = std::move(*bytes);
  return read;
}

Result<std::string> read_item_text(const std::string& root, const std::string& path) {
  auto bytes = read_item_bytes(root, path);
  if (!bytes) return bytes;
  if (!text::is_valid_utf8(*bytes)) return make_error("stream did not contain valid UTF-8");
  return bytes;
}

std::string too_big_for_an_item(int64_t size) { return std::to_string(size) + " bytes is too big for an item"; }

}  // namespace pebblenook
