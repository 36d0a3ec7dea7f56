#pragma once
// Restore from a backup: brings back the item files of an archive that the library no longer has,
// in items/ or in trash/. Nothing that exists is ever replaced.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace pebblenook {

// Writes bytes to path through a synced temporary sibling (path + ".tmp") that takes path's name
// only if nothing has taken it meanwhile, then syncs the folder. Answers false, leaving the other
// file alone, when path exists.
Result<bool> write_new_file(const std::string& path, std::string_view bytes);

// Restores every qualifying "items/<name>.md" entry of the archive at zip_path that neither
// items/ nor trash/ of the library at root holds; answers the number of files written. An entry
// the zip library cannot open ends the restore (files written before it stay). Takes no lock.
Result<uint64_t> restore_backup_zip(const std::string& zip_path, const std::string& root);

}  // namespace pebblenook
