#include "core/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <random>
#include <set>

#include "core/fd.h"
#include "text/unicode.h"

namespace pebblenook {
namespace {

std::atomic<FileFaultHook> fault_hook{nullptr};

int injected_fault(FileStep step) {
  FileFaultHook hook = fault_hook.load(std::memory_order_relaxed);
  return hook ? hook(step) : 0;
}

Error os_error(int err) { return make_error(os_error_text(err)); }

std::mutex claims_mutex;
std::multiset<std::string> claimed_paths;  // guarded by claims_mutex

std::string parent_folder(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

int file_fault(FileStep step) { return injected_fault(step); }

void sync_folder(const std::string& folder) {
  if (injected_fault(FileStep::sync_folder) != 0) return;
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

TemporaryFileClaim::TemporaryFileClaim(std::string path) : path_(std::move(path)) {
  std::lock_guard lock(claims_mutex);
  claimed_paths.insert(path_);
}

TemporaryFileClaim::TemporaryFileClaim(TemporaryFileClaim&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

TemporaryFileClaim::~TemporaryFileClaim() {
  if (path_.empty()) return;
  std::lock_guard lock(claims_mutex);
  if (auto it = claimed_paths.find(path_); it != claimed_paths.end()) claimed_paths.erase(it);
}

std::vector<std::string> find_temporary_files(const std::string& folder, bool (*is_temporary)(std::string_view name)) {
  std::vector<std::string> found;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return found;
  std::string prefix = folder;
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_type != DT_DIR && is_temporary(entry->d_name)) found.push_back(prefix + entry->d_name);
  }
  ::closedir(dir);
  return found;
}

bool remove_leftover_file(const std::string& path) {
  // Held across the look and the deletion: a writer claims its name before it creates the file,
  // so a file that is not claimed here is no writer's work in progress.
  std::lock_guard lock(claims_mutex);
  if (claimed_paths.count(path) != 0) return false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return ::unlink(path.c_str()) == 0;
}

std::string os_error_text(int err) {
  char buf[256];
  const char* text = strerror_r(err, buf, sizeof buf);  // the GNU variant answers the text
  return std::string(text) + " (os error " + std::to_string(err) + ")";
}

Result<std::string> read_file_bytes(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return os_error(errno);
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) return os_error(errno);
  if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
  std::string bytes;
  if (st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  return bytes;
}

Result<std::string> read_file_text(const std::string& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return bytes;
  if (!text::is_valid_utf8(*bytes)) return make_error("stream did not contain valid UTF-8");
  return bytes;
}

Status rename_no_replace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL) return os_error(errno);
  // Some file systems do not know RENAME_NOREPLACE; a hard link refuses an existing target too.
  if (::link(from.c_str(), to.c_str()) != 0) return os_error(errno);
  if (::unlink(from.c_str()) != 0) return os_error(errno);
  return {};
}

Result<std::string> replacement_target(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char target[PATH_MAX];
  if (!::realpath(path.c_str(), target)) return os_error(errno);
  return std::string(target);
}

namespace {

// Writes bytes to a fresh path + ".tmp" (mode taken from `mode` when given), synced when asked;
// answers the temporary path. The temporary file stays when a step fails.
Result<std::string> write_temporary(const std::string& path, std::string_view bytes, bool sync,
                                    std::optional<mode_t> mode) {
  std::string temp = path + ".tmp";
  if (int err = injected_fault(FileStep::open)) return os_error(err);
  // A fresh file, never one already standing under the temporary name: a link planted there
  // (a symbolic or a hard one) would otherwise carry the write to a file outside the library.
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT && errno != EISDIR) return os_error(errno);
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.get() < 0) return os_error(errno);
  size_t done = 0;
  while (done < bytes.size()) {
    if (int err = injected_fault(FileStep::write)) return os_error(err);
    ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    done += static_cast<size_t>(n);
  }
  if (mode) (void)::fchmod(fd.get(), *mode);  // a file system without modes keeps its own
  // Without this a crash soon after the rename can leave an empty file under the item's name:
  // the rename may reach the disk before the data does.
  if (sync) {
    if (int err = injected_fault(FileStep::sync)) return os_error(err);
    if (::fsync(fd.get()) != 0) return os_error(errno);
  }
  if (int err = injected_fault(FileStep::close)) return os_error(err);
  if (fd.close() != 0) return os_error(errno);
  return temp;
}

// write_temporary, then moves the file onto path (replacing, or only where nothing stands).
Status write_through_temporary(const std::string& path, std::string_view bytes, bool sync, std::optional<mode_t> mode,
                               bool replace) {
  TemporaryFileClaim claim(path + ".tmp");
  auto written = write_temporary(path, bytes, sync, mode);
  if (!written) return make_error(written.error());
  const std::string& temp = *written;
  if (int err = injected_fault(FileStep::rename)) return os_error(err);
  if (replace) {
    if (::rename(temp.c_str(), path.c_str()) != 0) return os_error(errno);
  } else if (auto moved = rename_no_replace(temp, path); !moved) {
    ::unlink(temp.c_str());  // nothing of it is wanted: the caller takes another name
    return moved;
  }
  if (sync) sync_folder(parent_folder(path));
  return {};
}

}  // namespace

Status replace_file(const std::string& link_or_path, std::string_view bytes, Durability durability) {
  // A link is written through to its target and stays a link (a plain file put in its place would
  // leave the target, where the user keeps the file, without the change).
  auto target = replacement_target(link_or_path);
  if (!target) return make_error(target.error());
  const std::string& path = *target;
  // The new file gets the old one's permissions; a rename over a device or a FIFO would replace it.
  struct stat old {};
  std::optional<mode_t> mode;
  if (::stat(path.c_str(), &old) == 0) {
    if (!S_ISREG(old.st_mode)) return make_error("not a regular file");
    mode = old.st_mode & 07777;
  }
  return write_through_temporary(path, bytes, durability == Durability::synced, mode, /*replace=*/true);
}

FileVersion file_version_of(const struct stat& st) {
  constexpr int64_t NS = 1'000'000'000;
  return FileVersion{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), st.st_size,
                     st.st_mtim.tv_sec * NS + st.st_mtim.tv_nsec, st.st_ctim.tv_sec * NS + st.st_ctim.tv_nsec};
}

Result<FileVersion> file_version(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return os_error(errno);
  return file_version_of(st);
}

namespace {

// Swaps the files under two names in one step; both must exist.
int exchange(const std::string& a, const std::string& b) {
  if (int err = injected_fault(FileStep::exchange)) return err;
  return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

// The exchange brought another program's save out under temp (it saved between the look and the
// exchange): its file goes back under path. Each exchange brings out what stood at path, which
// should be the file the exchange before put there (`placed`); when it is not, the other program
// saved once more in between, and that newer file goes back in turn.
Status put_back(const std::string& temp, const std::string& path, ino_t placed, ino_t out) {
  for (int round = 0; round < 8; ++round) {
    if (int err = exchange(temp, path)) {
      // Deleted meanwhile: the save takes the name again, over nothing.
      if (err == ENOENT) return rename_no_replace(temp, path);
      return os_error(err);
    }
    struct stat back {};
    if (::lstat(temp.c_str(), &back) != 0) return os_error(errno);
    if (back.st_ino == placed) {
      ::unlink(temp.c_str());
      return {};
    }
    placed = out;
    out = back.st_ino;
  }
  return make_error("another program kept saving the file; its save is under " + temp);
}

}  // namespace

// Judged by an exchange of the two names rather than by a look just before rename(2): a look leaves
// a moment between itself and the rename in which another program's save (a file renamed over the
// name, as editors and sync clients save) is replaced unseen. The exchange leaves no such moment:
// the file it takes off the name comes out under the temporary name, where it is compared with the
// version the new text was made from, and put back when it is another. The look before it still
// spares the exchange when the file changed earlier, and sees what the exchange cannot (the change
// time, which the exchange itself moves). File systems that cannot exchange (EINVAL: FAT, most
// network and FUSE file systems) get the look and rename(2).
Result<bool> replace_if_unchanged(const std::string& temp, const std::string& path, const FileVersion& expected) {
  auto give_up = [&](Result<bool> answer) {
    ::unlink(temp.c_str());
    return answer;
  };
  struct stat mine {};
  if (::lstat(temp.c_str(), &mine) != 0) return give_up(os_error(errno));
  struct stat now {};
  if (::stat(path.c_str(), &now) != 0) return give_up(errno == ENOENT ? Result<bool>(false) : os_error(errno));
  if (!(file_version_of(now) == expected)) return give_up(false);
  if (int err = injected_fault(FileStep::rename)) return give_up(os_error(err));
  if (int err = exchange(temp, path)) {
    if (err == ENOENT) return give_up(false);  // gone since the look
    if (err != EINVAL && err != ENOSYS) return give_up(os_error(err));
    if (::rename(temp.c_str(), path.c_str()) != 0) return give_up(os_error(errno));
    return true;
  }
  struct stat out {};
  if (::lstat(temp.c_str(), &out) != 0) return os_error(errno);
  FileVersion taken = file_version_of(out);
  taken.ctime_ns = expected.ctime_ns;
  if (taken == expected) {
    ::unlink(temp.c_str());
    return true;
  }
  if (auto back = put_back(temp, path, mine.st_ino, out.st_ino); !back) return make_error(back.error());
  return false;
}

Result<std::optional<FileVersion>> replace_file_if_unchanged(const std::string& link_or_path, std::string_view bytes,
                                                             const FileVersion& expected) {
  auto target = replacement_target(link_or_path);
  if (!target) return make_error(target.error());
  const std::string& path = *target;
  struct stat old {};
  if (::stat(path.c_str(), &old) != 0) {
    if (errno == ENOENT) return std::optional<FileVersion>();  // gone: not the version the text was made from
    return os_error(errno);
  }
  if (!S_ISREG(old.st_mode)) return make_error("not a regular file");
  TemporaryFileClaim claim(path + ".tmp");
  auto written = write_temporary(path, bytes, /*sync=*/true, old.st_mode & 07777);
  if (!written) {
    ::unlink((path + ".tmp").c_str());
    return make_error(written.error());
  }
  // The version written, which the move keeps but for its change time.
  struct stat mine {};
  if (::lstat(written->c_str(), &mine) != 0) {
    const int err = errno;
    ::unlink(written->c_str());
    return os_error(err);
  }
  auto landed = replace_if_unchanged(*written, path, expected);
  if (!landed) return make_error(landed.error());
  if (!*landed) return std::optional<FileVersion>();
  sync_folder(parent_folder(path));
  return std::optional<FileVersion>(file_version_of(mine));
}

Status create_file_no_replace(const std::string& path, std::string_view bytes) {
  return write_through_temporary(path, bytes, /*sync=*/true, std::nullopt, /*replace=*/false);
}

Result<std::string> write_synced_temporary_in(const std::string& folder, std::string_view bytes) {
  static std::atomic<uint64_t> counter{0};
  static const uint64_t salt = [] {
    std::random_device device;
    return (static_cast<uint64_t>(device()) << 32) ^ device() ^ static_cast<uint64_t>(::getpid());
  }();
  std::string prefix = folder;
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  std::string temp;
  if (int err = injected_fault(FileStep::open)) return os_error(err);
  int raw = -1;
  for (int attempt = 0; raw < 0; ++attempt) {
    char name[48];
    std::snprintf(name, sizeof name, ".new-%016llx.md.tmp",
                  static_cast<unsigned long long>(salt ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull)));
    temp = prefix + name;
    raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (raw < 0 && (errno != EEXIST || attempt >= 16)) return os_error(errno);
  }
  Fd fd(raw);
  // From here on a failure takes the partial file away again.
  auto fail = [&](int err) {
    ::unlink(temp.c_str());
    return os_error(err);
  };
  size_t done = 0;
  while (done < bytes.size()) {
    if (int err = injected_fault(FileStep::write)) return fail(err);
    ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<size_t>(n);
  }
  if (int err = injected_fault(FileStep::sync)) return fail(err);
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (int err = injected_fault(FileStep::close)) return fail(err);
  if (fd.close() != 0) return fail(errno);
  return temp;
}

Status publish_file_no_replace(const std::string& temp, const std::string& path) {
  if (int err = injected_fault(FileStep::rename)) return os_error(err);
  return rename_no_replace(temp, path);
}

void sync_parent_folder(const std::string& path) { sync_folder(parent_folder(path)); }

Result<std::string> StagedFiles::stage(const std::string& path, std::string_view bytes) {
  if (holds(path)) return os_error(EEXIST);
  TemporaryFileClaim claim(path + ".tmp");
  auto temp = write_temporary(path, bytes, /*sync=*/false, std::nullopt);
  if (!temp) return temp;
  paths_.push_back(path);
  claims_.push_back(std::move(claim));
  return temp;
}

bool StagedFiles::holds(const std::string& path) const {
  return std::find(paths_.begin(), paths_.end(), path) != paths_.end();
}

Status StagedFiles::publish() {
  std::vector<std::string> paths = std::move(paths_);
  paths_.clear();
  // Released when this ends: by then each file has its name or is a leftover of a failed batch.
  std::vector<TemporaryFileClaim> claims = std::move(claims_);
  claims_.clear();
  if (paths.empty()) return {};
  // One sync of the file system puts every staged file's bytes on the disk before any of them
  // takes its name.
  if (int err = injected_fault(FileStep::sync)) return os_error(err);
  {
    Fd fd(::open(parent_folder(paths.front()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return os_error(errno);
    if (::syncfs(fd.get()) != 0) return os_error(errno);
  }
  Status result;
  std::vector<std::string> folders;
  for (const std::string& path : paths) {
    if (int err = injected_fault(FileStep::rename)) return os_error(err);
    const std::string temp = path + ".tmp";
    if (auto moved = rename_no_replace(temp, path); !moved) {
      // Whatever appeared under the name meanwhile is kept; the staged copy is dropped.
      if (moved.error() != os_error_text(EEXIST)) return moved;
      ::unlink(temp.c_str());
      if (result) result = moved;
      continue;
    }
    std::string folder = parent_folder(path);
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
  }
  for (const std::string& folder : folders) sync_folder(folder);
  return result;
}

void set_file_fault_hook(FileFaultHook hook) { fault_hook.store(hook, std::memory_order_relaxed); }

}  // namespace pebblenook
