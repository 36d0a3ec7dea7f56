#pragma once
// Small file operations with the error texts users read: the system's text + " (os error N)".
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace pebblenook {

// strerror text of errno value err, then " (os error N)".
std::string os_error_text(int err);

// The whole file as bytes.
Result<std::string> read_file_bytes(const std::string& path);
// The whole file as text; fails with "stream did not contain valid UTF-8" when it is not UTF-8.
Result<std::string> read_file_text(const std::string& path);

// Renames from onto to, failing with EEXIST when to exists (Linux rename silently replaces).
Status rename_no_replace(const std::string& from, const std::string& to);

enum class Durability {
  synced,    // fsync the file before the rename and the folder after it
  unsynced,  // for measuring what the syncs cost; never for a user's file
};
// Writes bytes to a new file path + ".tmp" (whatever stood there is removed first) and renames it
// over path; the temporary file stays on failure. A link at path is written through to its target
// (the temporary file then sits beside the target); the new file keeps the old one's mode; a path
// that is something other than a regular file is refused with "not a regular file".
Status replace_file(const std::string& path, std::string_view bytes, Durability durability);
// Writes a new file the same way (synced) but publishes it only if nothing stands at path yet:
// "File exists (os error 17)" otherwise, and no temporary file is left.
Status create_file_no_replace(const std::string& path, std::string_view bytes);
// The three steps of a new file whose name is chosen only after its bytes are safe on the disk, so
// the choosing can be short (under a lock) and the slow writing done before it:
// a file under a fresh hidden name in folder (".new-<random>.md.tmp", which the clean-up of crash
// leftovers takes too), written and synced, whose path
// is answered (nothing is left when a step fails); its move onto path where nothing stands yet
// (EEXIST otherwise; the folder is not synced); and the sync of the folder holding path, which
// makes the move durable.
Result<std::string> write_synced_temporary_in(const std::string& folder, std::string_view bytes);
Status publish_file_no_replace(const std::string& temp, const std::string& path);
void sync_parent_folder(const std::string& path);
// The file replace_file writes for path: path itself, or the real path of the link's target.
Result<std::string> replacement_target(const std::string& path);

// One version of a file: which file a name leads to (device and inode) and what was last done to
// it (size, and the modification and change times to the nanosecond). Another program's save
// changes at least one of them: a new file renamed over the name is another inode, a write in place
// moves the times, a change of mode the change time.
struct FileVersion {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;
  bool operator==(const FileVersion&) const = default;
};
FileVersion file_version_of(const struct stat& st);
// The version path leads to (links followed).
Result<FileVersion> file_version(const std::string& path);

// Moves temp (written and synced beside path, or beside its link's target) onto path only while
// path is still the version `expected`: true once it has taken the name; false when path is another
// version now, or gone (temp is then removed and path keeps what it holds). Every failure removes
// temp too. The folder is not synced.
Result<bool> replace_if_unchanged(const std::string& temp, const std::string& path, const FileVersion& expected);
// replace_file's write (a link written through, path + ".tmp", synced, the old file's mode, the
// folder synced after), landing through replace_if_unchanged: the version written, or nullopt when
// path was no longer `expected` (nothing is written then, and no temporary file is left).
Result<std::optional<FileVersion>> replace_file_if_unchanged(const std::string& path, std::string_view bytes,
                                                             const FileVersion& expected);

// A temporary file this process is writing now, from before its creation until it has taken its
// name or been given up; remove_leftover_file passes it by. Every writer that can run beside a
// clean-up of crash leftovers holds one, whichever lock it holds.
class TemporaryFileClaim {
 public:
  explicit TemporaryFileClaim(std::string path);
  ~TemporaryFileClaim();
  TemporaryFileClaim(TemporaryFileClaim&& other) noexcept;
  TemporaryFileClaim& operator=(TemporaryFileClaim&&) = delete;
  TemporaryFileClaim(const TemporaryFileClaim&) = delete;

 private:
  std::string path_;
};

// New files written as one batch: each is written unsynced under path + ".tmp", and publish()
// then syncs the file system once, renames each onto its name (failing with EEXIST, never
// replacing, when something appeared there meanwhile) and syncs each folder once. No file is ever
// seen half-written under its name, at the cost of two syncs a batch instead of two a file.
class StagedFiles {
 public:
  // Writes the temporary file; answers its path. Fails with EEXIST for a path already staged.
  Result<std::string> stage(const std::string& path, std::string_view bytes);
  bool holds(const std::string& path) const;
  // Publishes every file staged so far and forgets them; stops at the first failure, leaving the
  // files from there on under their temporary names.
  Status publish();
  size_t size() const { return paths_.size(); }

 private:
  std::vector<std::string> paths_;
  std::vector<TemporaryFileClaim> claims_;
};

// Fault injection for tests: the hook sees every step of replace_file before it runs and answers
// an errno value to make that step fail, or 0 to let it run. replace_if_unchanged asks for
// `rename` once it has found the file unchanged, just before the move (a hook can play another
// program's save there), and for `exchange` before each exchange of two names, whose answer stands
// for the call's own (EINVAL: a file system that cannot exchange).
enum class FileStep { open, write, sync, close, rename, sync_folder, exchange };
using FileFaultHook = int (*)(FileStep step);
void set_file_fault_hook(FileFaultHook hook);
// The hook's answer for a step of a writer that does its own file work (the backup archive):
// an errno value to fail with, or 0.
int file_fault(FileStep step);

// Syncs a folder so that the renames and deletions in it survive a power cut. The files already
// hold whole contents whatever happens now, so a folder that cannot be synced is no error.
void sync_folder(const std::string& folder);

// The entries of folder (not below it) that are not folders and whose name is_temporary takes,
// as paths. A folder that cannot be listed gives none.
std::vector<std::string> find_temporary_files(const std::string& folder, bool (*is_temporary)(std::string_view name));
// Deletes a crash's leftover temporary file: never a folder, and never a file a writer of this
// process claims now (the file is then not a leftover but under way). Answers whether it went.
bool remove_leftover_file(const std::string& path);

}  // namespace pebblenook
