#include "library/library.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "colors/color_near.h"
#include "core/files.h"
#include "library/index_sync.h"
#include "library/schema.h"
#include "markdown/item_file.h"

namespace pebblenook {

namespace {
Status create_folder(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return make_error(os_error_text(ec.value()));
  return {};
}

void color_near_sql(sqlite3_context* ctx, int argc, sqlite3_value** argv) noexcept {
  if (argc != 2 || sqlite3_value_type(argv[0]) != SQLITE_TEXT || sqlite3_value_type(argv[1]) != SQLITE_TEXT) {
    sqlite3_result_error(ctx, "color_near takes two texts", -1);
    return;
  }
  auto text = [](sqlite3_value* v) {
    const unsigned char* p = sqlite3_value_text(v);
    return std::string_view(p ? reinterpret_cast<const char*>(p) : "", sqlite3_value_bytes(v));
  };
  try {
    sqlite3_result_int(ctx, color_near(text(argv[0]), text(argv[1])) ? 1 : 0);
  } catch (...) {
    sqlite3_result_error_nomem(ctx);
  }
}
}  // namespace

namespace {
// The temporary names of the item writers (<id>.md.tmp, .new-<random>.md.tmp) and of the settings
// files at the top of the library (spaces.json.tmp, rules.json.tmp): nothing else is taken, so a
// file of the user's own stays whatever its name.
bool is_item_temporary(std::string_view name) { return name.size() > 7 && name.ends_with(".md.tmp"); }
bool is_settings_temporary(std::string_view name) { return name == "spaces.json.tmp" || name == "rules.json.tmp"; }
}  // namespace

std::vector<std::string> find_leftover_temporary_files(const std::string& root) {
  const std::filesystem::path base(root);
  std::vector<std::string> found = find_temporary_files(root, is_settings_temporary);
  for (const char* sub : {"items", "trash"}) {
    auto more = find_temporary_files((base / sub).string(), is_item_temporary);
    found.insert(found.end(), more.begin(), more.end());
  }
  return found;
}

void remove_leftover_temporary_files(const std::vector<std::string>& paths) {
  for (const auto& path : paths) (void)remove_leftover_file(path);
}

Status register_color_near(const Db& db) {
  int rc = sqlite3_create_function_v2(db.raw(), "color_near", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                      color_near_sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return make_error(db.error_message());
  return {};
}

Result<int64_t> initial_sync(Library& library) {
  auto listing = scan_item_files((std::filesystem::path(library.root) / "items").string());
  if (!listing) return make_error(listing.error());
  return sync_index_with_files(library, *listing);
}

bool is_damaged_index_error(const std::string& error) {
  return error == sqlite3_errstr(SQLITE_NOTADB) || error.starts_with(sqlite3_errstr(SQLITE_CORRUPT)) ||
         error.starts_with("malformed database schema");
}

namespace {

uint32_t big_endian(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// A database file shorter than its header says: SQLite itself notices only when it reads a missing
// page, which may be long after the start (or, for the full-text pages, at the first search).
bool index_file_cut_short(const std::string& path) {
  // Pages still in the write-ahead log are not in the file yet (a crash in a checkpoint can leave
  // the header ahead of the pages): SQLite plays the log back, and only then is the size telling.
  struct stat wal {};
  if (::stat((path + "-wal").c_str(), &wal) == 0 && wal.st_size > 0) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char header[100];
  const ssize_t n = ::pread(fd, header, sizeof header, 0);
  struct stat st {};
  const bool stat_ok = ::fstat(fd, &st) == 0;
  ::close(fd);
  if (n != static_cast<ssize_t>(sizeof header) || !stat_ok) return false;
  if (std::memcmp(header, "SQLite format 3", 16) != 0) return false;  // not a database at all: SQLite says so
  const uint32_t page_size = header[16] == 0 && header[17] == 1 ? 65536 : (header[16] << 8 | header[17]);
  const uint32_t pages = big_endian(header + 28);
  // The page count is only trusted when the change counter and "version valid for" agree.
  if (big_endian(header + 24) != big_endian(header + 92) || pages == 0) return false;
  return static_cast<uint64_t>(st.st_size) < uint64_t{pages} * page_size;
}

// A table kept by triggers on items (schema: the table and its triggers, each "IF NOT EXISTS").
// An index without it gets it created and filled in one transaction: a stop part way leaves no
// table, and the next open fills it.
Status make_kept_table(const Db& db, const char* name, const std::string& schema, const std::string& fill) {
  auto had = db.query_int(fmt::format("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = '{}'", name));
  if (!had) return make_error(had.error());
  if (*had) return db.exec(schema);
  auto made = db.exec(fmt::format("BEGIN; {} {}; COMMIT;", schema, fill));
  if (!made) (void)db.exec("ROLLBACK");
  return made;
}

// Steps 2 to 7 of opening: the index of root at index_path, brought in line with the item files.
Result<Library> open_index(std::string root, const std::string& index_path, IndexSync sync) {
  if (index_file_cut_short(index_path)) return make_error(sqlite3_errstr(SQLITE_CORRUPT));
  auto db = Db::open(index_path);
  if (!db) return make_error(db.error());
  auto version = db->query_int("PRAGMA user_version");
  if (!version) return make_error(version.error());
  // The index is a cache of the item files in the data folder on a local disk, written by this
  // process alone and read by its own other connections (search's loads). Written ahead, a commit
  // appends to the log without waiting for the disk, and readers never hold a writer up (with a
  // rollback journal a long read kept a save's commit waiting until the busy timeout failed it). A
  // power cut may lose the last commits, never the file: the rows lost are read again from their
  // files at the next sync, since their stamps went with them.
  if (auto st = db->exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"); !st) return make_error(st.error());
  // The log is copied back by a thread of its own, not by whichever commit takes it past its mark.
  auto checkpoints = std::make_shared<IndexCheckpoints>(*db);
  if (*version != SCHEMA_VERSION) {
    // The version is written last: a batch that stops part way runs again at the next open.
    auto st = db->exec(
        fmt::format("DROP TABLE IF EXISTS items_fts; DROP TABLE IF EXISTS items; DROP TABLE IF EXISTS tag_table; "
                    "DROP TABLE IF EXISTS item_count; {} "
                    "PRAGMA user_version = {};",
                    ITEMS_SCHEMA, SCHEMA_VERSION));
    if (!st) return make_error(st.error());
  }
  if (auto st = db->exec(SIDE_TABLES); !st) return make_error(st.error());
  if (auto st = db->exec(JOB_TODO_INDEXES); !st) return make_error(st.error());
  auto had_todo = db->query_int("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'margins_todo'");
  if (!had_todo) return make_error(had_todo.error());
  if (auto st = db->exec(MARGINS_TODO_SCHEMA); !st) return make_error(st.error());
  if (*had_todo == 0)
    if (auto st = db->exec(MARGINS_TODO_FILL); !st) return make_error(st.error());
  if (auto st = make_kept_table(*db, "tag_table", tag_table_schema(), tag_table_fill()); !st)
    return make_error(st.error());
  if (auto st = make_kept_table(*db, "item_count", ITEM_COUNT_SCHEMA, ITEM_COUNT_FILL); !st)
    return make_error(st.error());
  if (auto st = register_color_near(*db); !st) return make_error(st.error());
  if (auto st = register_index_row_feed(*db); !st) return make_error(st.error());

  Library library{std::move(root), std::move(*db), nullptr, nullptr, std::move(checkpoints)};
  if (sync == IndexSync::later) return library;
  auto synced = initial_sync(library);
  if (!synced) return make_error(synced.error());
  return library;
}

// Moves a damaged index (and any journal of it, which SQLite would otherwise play into the new
// file) to "<name>.damaged-YYYY-MM-DD-HHMMSS", kept for whoever wants to look at it.
Result<std::string> set_damaged_index_aside(const std::string& index_path, int64_t now_ms) {
  std::string digits;
  for (char c : format_utc_timestamp(now_ms))
    if (c >= '0' && c <= '9') digits += c;
  const std::string base = index_path + ".damaged-" + digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" +
                           digits.substr(6, 2) + "-" + digits.substr(8, 6);
  std::string aside = base;
  for (int n = 2;; ++n) {
    auto moved = rename_no_replace(index_path, aside);
    if (moved) break;
    if (moved.error() != os_error_text(EEXIST)) return make_error(moved.error());
    aside = base + "-" + std::to_string(n);
  }
  for (const char* sidecar : {"-journal", "-wal", "-shm"}) {
    const std::string from = index_path + sidecar;
    if (::rename(from.c_str(), (aside + sidecar).c_str()) != 0 && errno != ENOENT) ::unlink(from.c_str());
  }
  return aside;
}

}  // namespace

Result<Library> open_library(std::string root, const std::string& data_dir, const Clock& clock, IndexSync sync) {
  std::filesystem::path base(root);
  for (const char* sub : {"items", "assets", "trash"})
    if (auto st = create_folder(base / sub); !st) return make_error(st.error());
  if (auto st = create_folder(data_dir); !st) return make_error(st.error());
  if (sync == IndexSync::now) remove_leftover_temporary_files(find_leftover_temporary_files(root));

  const std::string index_path = (std::filesystem::path(data_dir) / index_file_name(root)).string();
  auto opened = open_index(root, index_path, sync);
  if (opened || !is_damaged_index_error(opened.error())) return opened;
  // The index is only a cache of the item files: a damaged one is rebuilt, and the library stays
  // the one the user chose.
  auto aside = set_damaged_index_aside(index_path, clock.now_ms());
  if (!aside) return make_error(opened.error());
  auto rebuilt = open_index(std::move(root), index_path, sync);
  if (rebuilt)
    std::fprintf(stderr, "index damaged (%s), moved aside as %s and rebuilt from the item files\n",
                 opened.error().c_str(), aside->c_str());
  return rebuilt;
}

}  // namespace pebblenook
