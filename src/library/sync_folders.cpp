/*
 * Lists the places where the library folder could live: the documents folder first, then the
 * synced folders found on this computer. Candidates come from fixed folder names under the profile
 * and from Dropbox's own settings file. Those that don't exist or that hold another synced folder
 * are dropped, and the rest become options with a label, kind and icon. The order of the
 * candidates decides which of two equal library paths is shown.
 */
#include "library/sync_folders.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/files.h"
#include "core/native_texts.h"
#include "core/shell.h"
#include "library/default_folder.h"
#include "library/library_location.h"
#include "library/library_path.h"
#include "text/unicode.h"

namespace pebblenook {
namespace {

std::string join(const std::string& folder, const std::string& name) {
  return (std::filesystem::path(folder) / name).string();
}

// stat follows symbolic links, so a link to a folder counts; a path that can't be examined counts
// as no folder.
bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The personal and business folders named in the Dropbox client's info.json; an unreadable or
// malformed file names none.
void add_dropbox_info(const std::string& profile, std::vector<SyncCandidate>& out) {
  auto text = read_file_text(join(profile, ".dropbox/info.json"));
  if (!text) return;
  // With exceptions turned off, malformed text gives a discarded value, which the object test
  // below rejects along with arrays and plain values.
  auto info = nlohmann::json::parse(*text, nullptr, false);
  if (!info.is_object()) return;
  for (const char* account : {"personal", "business"}) {
    auto it = info.find(account);
    if (it == info.end() || !it->is_object()) continue;
    auto path = it->find("path");
    // This may repeat the default Dropbox folder; detect_sync_roots drops options that lead to the
    // same library path.
    if (path != it->end() && path->is_string()) out.push_back({"Dropbox", path->get<std::string>(), std::nullopt});
  }
}

// Folds only A to Z. Other letters are compared byte by byte, so "É" and "é" differ.
bool iequals_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search goes on after the inserted text, so a replacement that contains the searched text
  // is not replaced again. The searched text must not be empty, or the loop would never end.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::optional<std::string> render_icon(Shell& shell, const std::optional<std::string>& folder) {
  if (!folder) return std::nullopt;
  return shell.folder_icon_png_data_url(*folder);
}

}  // namespace

// Existence is not checked here; detect_sync_roots does that.
std::vector<SyncCandidate> LinuxSyncFolderSources::candidates(const std::string& profile) const {
  std::vector<SyncCandidate> out;
  out.push_back({"Google Drive", join(profile, "My Drive"), std::nullopt});
  out.push_back({"Google Drive", join(profile, "Google Drive"), std::nullopt});
  out.push_back({"Dropbox", join(profile, "Dropbox"), std::nullopt});
  add_dropbox_info(profile, out);
  out.push_back({"OneDrive", join(profile, "OneDrive"), std::nullopt});
  out.push_back({"Proton Drive", join(profile, "Proton Drive"), std::nullopt});
  out.push_back({"Nextcloud", join(profile, "Nextcloud"), std::nullopt});
  out.push_back({"pCloud Drive", join(profile, "pCloudDrive"), std::nullopt});
  out.push_back({"MEGA", join(profile, "MEGA"), std::nullopt});
  return out;
}

// The first match wins, so "dropbox" must stand before "box", which it contains. A label matching
// none, such as "MEGA" or "Nextcloud", gives "cloud".
std::string provider_kind(std::string_view label) {
  std::string lower = text::to_lower(label);
  static const std::pair<const char*, const char*> kinds[] = {
      {"onedrive", "onedrive"}, {"proton", "proton"}, {"dropbox", "dropbox"},
      {"google", "gdrive"},     {"icloud", "icloud"}, {"box", "box"},
  };
  for (const auto& [needle, kind] : kinds)
    if (lower.find(needle) != std::string::npos) return kind;
  return "cloud";
}

// Compares whole components, so /a/b holds /a/b/c but not /a/bc. A path also contains itself, and
// a relative and an absolute path never contain each other.
bool path_contains(std::string_view parent, std::string_view child) {
  bool abs_parent = !parent.empty() && parent[0] == '/';
  bool abs_child = !child.empty() && child[0] == '/';
  if (abs_parent != abs_child) return false;
  auto p = path_components(parent);
  auto c = path_components(child);
  return p.size() <= c.size() && std::equal(p.begin(), p.end(), c.begin());
}

std::vector<LibraryOption> detect_sync_roots(const std::string& documents, const std::string& profile,
                                             const SyncFolderSources& sources, Shell& shell) {
  std::vector<SyncCandidate> found = sources.candidates(profile);
  // Must come before the nesting test, or a folder that does not exist could push out the real one
  // around it.
  std::erase_if(found, [](const SyncCandidate& c) { return !is_folder(c.path); });

  // In a chain of nested synced folders only the innermost stays; equal paths all stay.
  std::vector<SyncCandidate> roots;
  for (const auto& c : found) {
    // Equal paths contain each other, so without the same_path test two candidates for one folder
    // would remove each other. With /h/Dropbox and /h/Dropbox/MEGA, only the second stays.
    bool holds_another = std::any_of(found.begin(), found.end(), [&](const SyncCandidate& other) {
      return !same_path(other.path, c.path) && path_contains(c.path, other.path);
    });
    if (!holds_another) roots.push_back(c);
  }

  std::vector<LibraryOption> options;
  LibraryOption docs;
  docs.path = library_folder_in(documents);
  docs.items = library_marker_check(docs.path);
  auto holder = std::find_if(roots.begin(), roots.end(),
                             [&](const SyncCandidate& c) { return path_contains(c.path, documents); });
  if (holder != roots.end()) {
    docs.kind = provider_kind(holder->label);
    // "Dropbox - Work" gives "Dropbox". Without the separator, find returns npos and substr keeps
    // the whole label.
    std::string provider = holder->label.substr(0, holder->label.find(" - "));
    docs.label = replace_all(translate("Documents · synced by {provider}"), "{provider}", provider);
    docs.icon = render_icon(shell, holder->icon_folder);
  } else {
    docs.kind = "local";
    docs.label = translate("This computer");
  }
  // Goes in before the synced folders, so a synced folder that leads to the same library path is
  // skipped below in favour of this option.
  options.push_back(std::move(docs));

  for (const auto& c : roots) {
    std::string path = library_folder_in(c.path);
    // Compares the final library paths, ignoring ASCII case, with each option accepted so far.
    if (std::any_of(options.begin(), options.end(),
                    [&](const LibraryOption& o) { return iequals_ascii(o.path, path); }))
      continue;
    LibraryOption option;
    option.kind = provider_kind(c.label);
    option.label = replace_all(c.label, " - ", " · ");
    option.items = library_marker_check(path);
    // The move empties path, so the marker check above has to come first.
    option.path = std::move(path);
    // The synced folder's own desktop icon stands in when the source names no picture.
    option.icon = render_icon(shell, c.icon_folder ? c.icon_folder : std::optional<std::string>(c.path));
    options.push_back(std::move(option));
  }
  return options;
}

}  // namespace pebblenook
