/*
 * Turns drafts into item files under names not yet taken, and lists those the user has not
 * dismissed. Each text goes through a chain of places: the data folder, the same folder again once
 * the reserved room is deleted, the library's folder, and at last standard error. A small text
 * file beside the copies holds the dismissed names, so listing and marking work per folder and
 * share no state in memory. The room is used up by the first copy that finds the disk full, and
 * exists again only after another call that reserves it.
 */
#include "app/recovered_copies.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <map>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/fd.h"
#include "core/files.h"
#include "markdown/item_file.h"

namespace pebblenook {

namespace {

std::string folder_in(const std::string& parent) { return parent + "/" + RECOVERED_FOLDER; }

// "20261218-142301" in UTC, for names that sort by time.
std::string name_stamp(int64_t now_ms) {
  std::string iso = format_utc_timestamp(now_ms);  // 2026-12-18T14:23:01Z
  std::string stamp;
  // The first 19 characters leave out the final Z; dropping dashes and colons and turning T into a
  // dash makes 2026-12-18T14:23:01 into 20261218-142301.
  for (char c : iso.substr(0, 19))
    if (c != '-' && c != ':') stamp += c == 'T' ? '-' : c;
  return stamp;
}

// A draft without a kind is written as a note. The item's id goes through JSON, so quotes or line
// breaks in it are escaped and cannot break the extra line.
std::string copy_text(const Draft& draft, const TypedFields& typed, int64_t now_ms) {
  ItemFile item;
  item.kind = draft.kind.empty() ? "note" : draft.kind;
  item.title = typed.title;
  item.content = typed.content;
  item.note = typed.note;
  item.tags = normalize_tags(typed.tags);
  item.created_at = now_ms;
  item.extra_lines.push_back("recovered_from: " + nlohmann::json(draft.item_id).dump());
  return render_item_markdown(item);
}

// A write may take only part of the bytes, so the loop goes on with the rest, and a signal's
// interruption is simply retried. False can also mean a write of zero bytes, which sets no errno.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Syncing a file does not by itself make its new directory entry durable, hence the sync of the
// folder. A failure here is ignored, as the copy is already written.
void sync_folder(const std::string& folder) {
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
}

// Writes a new file "<base>.md" (or "<base>-N.md" when taken) in folder; answers 0 and the path, or
// the errno of the failure, with nothing left behind.
int write_new_file(const std::string& folder, const std::string& base, std::string_view text, std::string& path) {
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) return made.value();
  for (int n = 1; n <= 100; ++n) {
    path = folder + "/" + base + (n == 1 ? std::string() : fmt::format("-{}", n)) + ".md";
    // O_EXCL makes the check for a taken name and the creation one step, so an existing copy is
    // never overwritten. Taken names lead on to base-2, base-3 and so forth up to base-100, then
    // EEXIST is answered.
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.valid() && errno == EEXIST) continue;
    if (!fd.valid()) return errno;
    // Cleared so that a failure which sets no errno is told apart below and reported as EIO, not
    // as 0, which would mean success.
    errno = 0;
    if (!write_all(fd.get(), text) || ::fsync(fd.get()) != 0 || fd.close() != 0) {
      // The error is saved first, because the close and the unlink that follow may change errno.
      int err = errno != 0 ? errno : EIO;
      fd.close();
      ::unlink(path.c_str());
      return err;
    }
    sync_folder(folder);
    return 0;
  }
  return EEXIST;
}

bool out_of_space(int err) { return err == ENOSPC || err == EDQUOT; }

}  // namespace

std::vector<std::string> write_recovered_copies(const RecoveryPlaces& places, const std::vector<Draft>& drafts,
                                                int64_t now_ms) {
  std::vector<std::string> written;
  // Filled at the first copy the data folder refuses and kept for the rest of the call, so the
  // library is asked at most once. An empty string means that there is none.
  std::optional<std::string> library_folder;
  const std::string stamp = name_stamp(now_ms);
  for (const Draft& draft : drafts) {
    // The id becomes part of a file name, so one that is not a plain name is replaced; the real id
    // still stands in the copy's text.
    const std::string id = is_plain_file_name(draft.item_id) ? draft.item_id : "item";
    for (size_t i = 0; i < draft.texts.size(); ++i) {
      const std::string text = copy_text(draft, draft.texts[i], now_ms);
      // The second text of item abc gets the base abc.recovered-20261218-142301-2; were that taken
      // too, the file would end in -2-2.md.
      const std::string base = id + ".recovered-" + stamp + (i == 0 ? std::string() : fmt::format("-{}", i + 1));
      std::string path;
      int err = places.data_dir.empty() ? ENOENT : write_new_file(folder_in(places.data_dir), base, text, path);
      if (out_of_space(err)) {
        // The room kept for this moment is given up, and the copy takes its place.
        ::unlink((folder_in(places.data_dir) + "/" + RECOVERY_ROOM_FILE).c_str());
        err = write_new_file(folder_in(places.data_dir), base, text, path);
      }
      if (err != 0) {
        if (!library_folder) library_folder = places.library_root ? places.library_root() : std::string();
        if (!library_folder->empty()) err = write_new_file(folder_in(*library_folder), base, text, path);
      }
      if (err == 0) {
        written.push_back(path);
        continue;
      }
      std::fprintf(stderr,
                   "typing of item %s could not be saved, nor kept as a recovered copy (%s); here it is:\n%s\n"
                   "(end of the typing of item %s)\n",
                   draft.item_id.c_str(), os_error_text(err).c_str(), text.c_str(), draft.item_id.c_str());
    }
  }
  return written;
}

// The file is opened without truncation, so a repeated call keeps the blocks already there.
// posix_fallocate returns its error number and does not set errno, which is why the result itself
// is turned into text.
Status keep_room_for_recovered_copies(const std::string& data_dir) {
  if (data_dir.empty()) return make_error("no data folder");
  const std::string folder = folder_in(data_dir);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return make_error(ec.message());
  const std::string room = folder + "/" + RECOVERY_ROOM_FILE;
  Fd fd(::open(room.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.valid()) return make_error(os_error_text(errno));
  if (int err = ::posix_fallocate(fd.get(), 0, RECOVERY_ROOM_BYTES); err != 0) return make_error(os_error_text(err));
  return {};
}

// A folder that cannot be opened counts as having no copies. Names starting with a dot are passed
// over, which keeps out the room file and the list of seen names.
std::vector<std::string> unseen_recovered_copies(const RecoveryPlaces& places) {
  std::vector<std::string> folders;
  if (!places.data_dir.empty()) folders.push_back(folder_in(places.data_dir));
  if (places.library_root)
    if (std::string root = places.library_root(); !root.empty()) folders.push_back(folder_in(root));
  std::vector<std::pair<int64_t, std::string>> found;
  for (const std::string& folder : folders) {
    std::set<std::string> seen;
    if (auto listed = read_file_text(folder + "/" + RECOVERY_SEEN_FILE)) {
      size_t start = 0;
      while (start < listed->size()) {
        size_t end = listed->find('\n', start);
        // A last line without a line break still counts as a name.
        if (end == std::string::npos) end = listed->size();
        seen.insert(listed->substr(start, end - start));
        start = end + 1;
      }
    }
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) continue;
    while (dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name.starts_with(".") || !name.ends_with(".md") || seen.count(name)) continue;
      struct stat st {};
      const std::string path = folder + "/" + name;
      if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      // Whole milliseconds: 5 s and 250,000,000 ns give 5250. Copies with equal times are then
      // ordered by path.
      found.emplace_back(int64_t{st.st_mtim.tv_sec} * 1000 + st.st_mtim.tv_nsec / 1'000'000, path);
    }
    ::closedir(dir);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> paths;
  for (auto& [_, path] : found) paths.push_back(std::move(path));
  return paths;
}

// Names are grouped by folder because each folder keeps its own list. Appending keeps earlier
// dismissals, and a name listed twice does no harm, since the reader puts them in a set. The first
// folder that fails ends the call, with the folders before it already recorded.
Status mark_recovered_copies_seen(const std::vector<std::string>& paths) {
  std::map<std::string, std::string> names_by_folder;
  for (const std::string& path : paths) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) continue;
    names_by_folder[path.substr(0, slash)] += path.substr(slash + 1) + "\n";
  }
  for (const auto& [folder, names] : names_by_folder) {
    const std::string seen = folder + "/" + RECOVERY_SEEN_FILE;
    Fd fd(::open(seen.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (!fd.valid() || !write_all(fd.get(), names)) return make_error(os_error_text(errno));
  }
  return {};
}

}  // namespace pebblenook
