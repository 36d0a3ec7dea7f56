#pragma once
// Backups: zip archives of the library's item files and its two settings files, written into the
// backups folder of the data folder under a name that carries their UTC date and time. Only the
// newest seven are kept.
#include <dirent.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace pebblenook {

inline constexpr const char* BACKUP_PREFIX = "pebblenook-";
inline constexpr size_t BACKUPS_KEPT = 7;
// The largest item file that goes into a backup or comes back out of one (32 MiB).
inline constexpr int64_t BACKUP_ENTRY_LIMIT = 33'554'432;

// "pebblenook-YYYY-MM-DD-HHMMSS.zip" for the UTC time ms.
std::string backup_file_name(int64_t ms);
// Starts with "pebblenook-" and ends with ".zip", byte for byte; leftover ".zip.part" files do not.
bool is_backup_file_name(std::string_view name);
// "pebblenook-" ... ".zip.part": an archive being written, or one a crash cut short.
bool is_backup_leftover_name(std::string_view name);
// Deletes the cut-short archives in the folder, never one a backup of this process is writing now.
void remove_backup_leftovers(const std::string& backups_folder);

// One entry of a plain (not recursive) folder listing.
struct WalkedFile {
  std::string name;
  std::optional<int64_t> size;  // as the listing reports it (symbolic links followed); none if unknown
};
// The next entry of an open folder, skipping "." and ".." and entries the listing cannot read.
std::optional<WalkedFile> walk_files_next(DIR* folder);
// The next entry whose name is a backup's.
std::optional<std::string> next_backup_file(DIR* folder);
// The paths of every backup in folder, ascending by name; empty when the folder cannot be listed.
std::vector<std::string> list_backups(const std::string& folder);

// Writes one backup of the library at root into backups_folder (created when missing), named after
// time_ms, keeps the newest seven and answers the new archive's path. The archive is synced before
// it takes its name and the folder after, so the path answered survives a power cut. Removes what
// earlier backups cut short by a crash left. Takes no AppState lock.
Result<std::string> write_backup_zip(const std::string& root, const std::string& backups_folder, int64_t time_ms);

}  // namespace pebblenook
