#pragma once
// Folders that a cloud-storage client keeps in sync, turned into the folder choices of the setup
// guide: first the Documents folder, then one choice per synced folder.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pebblenook {

class Shell;

struct SyncCandidate {
  std::string label;  // as found, before the option label rules
  std::string path;   // the synced folder itself
  // A folder whose desktop icon pictures this candidate; none: the candidate's own folder is
  // asked for its icon.
  std::optional<std::string> icon_folder;
};

// Where synced folders are found. The Linux clients' folders in the program; tests fake it.
class SyncFolderSources {
 public:
  virtual ~SyncFolderSources() = default;
  // In the order they are to be offered; paths need not exist.
  virtual std::vector<SyncCandidate> candidates(const std::string& profile) const = 0;
};

// The folders the Linux clients use under the home folder: Google Drive's "My Drive" and "Google
// Drive", Dropbox's folder and the personal and business paths of ~/.dropbox/info.json,
// "OneDrive", "Proton Drive", "Nextcloud", "pCloudDrive" and "MEGA".
class LinuxSyncFolderSources final : public SyncFolderSources {
 public:
  std::vector<SyncCandidate> candidates(const std::string& profile) const override;
};

struct LibraryOption {
  std::string kind;  // "local" or a provider kind
  std::string label;
  std::string path;  // the library folder itself
  uint64_t items = 0;
  std::optional<std::string> icon;  // a PNG data URL
};

// "onedrive", "proton", "dropbox", "gdrive", "icloud", "box" or "cloud", by what the lower-cased
// label contains, tested in that order.
std::string provider_kind(std::string_view label);

// True when child lies in parent or is parent, compared by path components ("/" separates,
// repeated separators and "." parts are ignored, letter case counts).
bool path_contains(std::string_view parent, std::string_view child);

// The Documents option, then one option per synced folder that exists, holds no other synced
// folder, and whose library folder is not already offered (ASCII case ignored). Never empty.
std::vector<LibraryOption> detect_sync_roots(const std::string& documents, const std::string& profile,
                                             const SyncFolderSources& sources, Shell& shell);

}  // namespace pebblenook
