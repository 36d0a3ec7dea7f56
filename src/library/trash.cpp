#include "library/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <unordered_map>

#include "core/files.h"
#include "library/asset_aspect.h"
#include "library/index_sync.h"
#include "library/item_id.h"
#include "library/library.h"
#include "markdown/item_file.h"
#include "markdown/stamped_read.h"
#include "text/unicode.h"
#include "text/word_count.h"
#include "web/url_key.h"

namespace pebblenook {

namespace {

namespace fs = std::filesystem;

std::string folder_of(const Library& library, const char* name) { return (fs::path(library.root) / name).string(); }

bool something_at(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Sets only the modification time; a failure leaves the old time, which merely orders the listing.
void stamp_now(const std::string& path, int64_t now_ms) {
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  int64_t ms = std::max<int64_t>(now_ms, 0);
  times[1].tv_sec = ms / 1000;
  times[1].tv_nsec = (ms % 1000) * 1'000'000;
  (void)::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// A move between items/ and trash/ (or a deletion) is on the disk only once both folders are
// synced; until then a power cut can bring back a trashed item or lose a restored one.
void sync_folders(const Library& library, std::initializer_list<const char*> names) {
  for (const char* name : names) sync_folder(folder_of(library, name));
}

std::string asset_path(const std::string& root, const std::string& name) {
  if (name.empty()) return {};
  std::string path = (fs::path(root) / "assets" / name).string();
  if (text::is_valid_utf8(path)) return path;
  std::string out;
  for (size_t i = 0; i < path.size();) text::append_utf8(out, text::next_char(path, i));
  return out;
}

// The assets each item file in a folder names. Bytes that are not UTF-8 still name their assets:
// a file the purge cannot read as text must keep its pictures all the same.
void add_assets(std::unordered_map<std::string, int64_t>& counts, const ItemFile& item, int64_t delta) {
  for (const std::string* name : {&item.image_file, &item.file})
    if (!name->empty()) counts[*name] += delta;
}

std::optional<ItemFile> read_any_item(const std::string& root, const std::string& path) {
  auto bytes = read_item_bytes(root, path);
  if (!bytes) return std::nullopt;
  return parse_item_markdown(*bytes, 0);
}

// Which assets are still named by something that stays: index rows, files in items/ (also those the
// index has not caught up with) and files in trash/ that are not being purged.
class AssetUsers {
 public:
  static Result<AssetUsers> collect(const Library& library) {
    AssetUsers users;
    std::unordered_map<std::string, FileStamp> indexed;
    auto rows = library.db.prepare("SELECT id, mtime, size, image_file, file FROM items");
    if (!rows) return make_error(rows.error());
    for (;;) {
      auto row = rows->step();
      if (!row) return make_error(row.error());
      if (!*row) break;
      indexed[rows->column_text(0)] = FileStamp{rows->column_int(1), rows->column_int(2)};
      for (int col : {3, 4}) {
        std::string name = rows->column_text(col);
        if (!name.empty()) users.live_[name] += 1;
      }
    }
    // A file whose stamp differs from its row (or that has none) was changed or added since the
    // last sync: what it names now is only in the file.
    auto items = scan_item_files(folder_of(library, "items"));
    if (!items) return make_error(items.error());
    for (const auto& [id, listed] : *items) {
      auto row = indexed.find(id);
      if (row != indexed.end() && row->second == listed.stamp) continue;
      if (auto item = read_any_item(library.root, listed.path)) add_assets(users.live_, *item, 1);
    }
    auto trash = scan_item_files(folder_of(library, "trash"));
    if (!trash) return make_error(trash.error());
    for (const auto& [name, listed] : *trash) {
      auto item = read_any_item(library.root, listed.path);
      if (!item) continue;
      add_assets(users.trashed_, *item, 1);
      users.trash_names_[name] = *item;
    }
    return users;
  }

  // The trash file of this name is gone: it no longer keeps its assets.
  void forget_trash_file(const std::string& trash_name) {
    auto it = trash_names_.find(trash_name);
    if (it == trash_names_.end()) return;
    add_assets(trashed_, it->second, -1);
    trash_names_.erase(it);
  }

  bool used(const std::string& asset) const {
    auto live = live_.find(asset);
    if (live != live_.end() && live->second > 0) return true;
    auto trashed = trashed_.find(asset);
    return trashed != trashed_.end() && trashed->second > 0;
  }

 private:
  std::unordered_map<std::string, int64_t> live_;
  std::unordered_map<std::string, int64_t> trashed_;
  std::unordered_map<std::string, ItemFile> trash_names_;
};

Status purge_one(Library& library, std::string_view trash_name, AssetUsers& users) {
  auto path = trash_file_path(library.root, trash_name);
  if (!path) return make_error(path.error());
  ItemFile item;
  if (auto text = read_item_text(library.root, *path)) item = parse_item_markdown(*text, 0);
  if (::unlink(path->c_str()) != 0 && errno != ENOENT) return make_error(os_error_text(errno));
  users.forget_trash_file(std::string(trash_name));
  for (const std::string* name : {&item.image_file, &item.file}) {
    // Only bare names inside assets/ are ever deleted.
    if (name->empty() || !is_plain_file_name(*name) || users.used(*name)) continue;
    (void)::unlink((fs::path(library.root) / "assets" / *name).c_str());
  }
  return {};
}

}  // namespace

void sync_trash_folders(const Library& library) { sync_folders(library, {"items", "trash"}); }

Result<std::string> trash_item_files(Library& library, std::string_view id, const Clock& clock, FolderSync sync) {
  auto source = item_file_path(library.root, id);
  std::string candidate(id);
  for (int counter = 2;; ++counter) {
    auto target = trash_file_path(library.root, candidate);
    if (!target) return make_error(target.error());
    if (!source) return make_error(source.error());
    if (!something_at(*target)) {
      // The move never replaces a trash file that appeared since the look above.
      auto moved = rename_no_replace(*source, *target);
      if (moved) {
        stamp_now(*target, clock.now_ms());
        if (sync == FolderSync::now) sync_trash_folders(library);
        break;
      }
      if (moved.error() != os_error_text(EEXIST)) return make_error(moved.error());
    }
    candidate = std::string(id) + "-" + std::to_string(counter);
  }
  auto del = library.db.prepare("DELETE FROM items WHERE id = ?1");
  if (!del) return make_error(del.error());
  if (auto ran = del->bind(1, id).run(); !ran) return make_error(ran.error());
  return candidate;
}

Result<std::string> restore_item_from_trash(Library& library, std::string_view trash_name, const Clock& clock,
                                            FolderSync sync) {
  auto trash_path = trash_file_path(library.root, trash_name);
  if (!trash_path) return make_error(trash_path.error());
  auto item_path = item_file_path(library.root, trash_name);
  if (!item_path) return make_error(item_path.error());

  // No look-then-move: the move itself refuses an existing item file, also one that appeared a
  // moment ago, and only that refusal takes the way of a new id.
  auto moved = rename_no_replace(*trash_path, *item_path);
  if (moved) {
    if (sync == FolderSync::now) sync_trash_folders(library);
    auto read = read_stamped_item_text(library.root, *item_path);
    if (!read) return make_error(read.error());
    ItemFile item = parse_item_markdown(read->text, read->stamp.mtime);
    if (auto indexed = index_item(library, trash_name, item, read->stamp); !indexed) return make_error(indexed.error());
    return std::string(trash_name);
  }
  if (moved.error() != os_error_text(EEXIST)) return make_error(moved.error());

  auto text = read_item_text(library.root, *trash_path);
  if (!text) return make_error(text.error());
  ItemFile item = parse_item_markdown(*text, std::max<int64_t>(clock.now_ms(), 0));
  auto id = create_item_file(library, item);
  if (!id) return make_error(id.error());
  if (::unlink(trash_path->c_str()) != 0) return make_error(os_error_text(errno));
  if (sync == FolderSync::now) sync_folders(library, {"trash"});
  return *id;
}

std::optional<Item> trash_entry_item(const Library& library, const std::string& trash_name, const ListedFile& entry) {
  auto text = read_item_text(library.root, entry.path);
  if (!text) return std::nullopt;
  ItemFile file = parse_item_markdown(*text, entry.stamp.mtime);
  Item out;
  out.id = trash_name;
  out.kind = file.kind;
  out.url = file.url;
  out.domain = domain_of(file.url);
  out.title = file.title;
  out.description = file.description;
  out.content = text::take_chars(file.content, 600);
  out.note = file.note;
  out.tags = file.tags;
  out.image_url = file.image_url;
  out.video = file.video;
  out.image_path = asset_path(library.root, file.image_file);
  out.colors = file.colors;
  out.aspect = asset_image_aspect(library.root, file.image_file);
  out.favorite = file.favorite;
  out.words = text::count_words(file.content);
  out.ocr = file.ocr.value_or("");
  out.created_at = file.created_at;
  out.status = file.status;
  out.progress = file.progress;
  out.spaces = file.spaces;
  out.file_path = asset_path(library.root, file.file);
  return out;
}

Result<std::vector<Item>> read_trash_items(const Library& library) {
  auto listing = scan_item_files(folder_of(library, "trash"));
  if (!listing) return make_error(listing.error());
  std::vector<std::pair<std::string, ListedFile>> entries(listing->begin(), listing->end());
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.second.stamp.mtime > b.second.stamp.mtime; });
  std::vector<Item> items;
  items.reserve(entries.size());
  for (const auto& [name, entry] : entries) {
    // A file that cannot be read as text is left out of the listing.
    if (auto item = trash_entry_item(library, name, entry)) items.push_back(std::move(*item));
  }
  return items;
}

Status purge_item_files(Library& library, std::string_view trash_name) {
  auto path = trash_file_path(library.root, trash_name);
  if (!path) return make_error(path.error());
  auto users = AssetUsers::collect(library);
  if (!users) return make_error(users.error());
  auto purged = purge_one(library, trash_name, *users);
  sync_folders(library, {"trash", "assets"});
  return purged;
}

Result<int64_t> purge_all_trash(Library& library) {
  auto listing = scan_item_files(folder_of(library, "trash"));
  if (!listing) return make_error(listing.error());
  auto users = AssetUsers::collect(library);
  if (!users) return make_error(users.error());
  Status purged;
  for (const auto& [name, entry] : *listing)
    if (purged = purge_one(library, name, *users); !purged) break;
  // Once for the whole trash, also when it stopped part way: what was deleted stays deleted.
  sync_folders(library, {"trash", "assets"});
  if (!purged) return make_error(purged.error());
  return static_cast<int64_t>(listing->size());
}

}  // namespace pebblenook
