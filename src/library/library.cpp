#include "library/library.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "colors/color_near.h"
#include "core/files.h"
#include "library/index_sync.h"
#include "library/schema.h"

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
// A crash between writing an item file's temporary sibling and its rename leaves "<id>.md.tmp";
// nothing reads those, so they would pile up in the user's folder (and their sync clients).
void remove_leftover_temporary_files(const std::filesystem::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name.size() > 7 && name.ends_with(".md.tmp") && entry->d_type != DT_DIR)
      (void)::unlinkat(::dirfd(dir), entry->d_name, 0);  // a folder of that name stays
  }
  ::closedir(dir);
}
}  // namespace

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

Result<Library> open_library(std::string root, const std::string& data_dir) {
  std::filesystem::path base(root);
  for (const char* sub : {"items", "assets", "trash"})
    if (auto st = create_folder(base / sub); !st) return make_error(st.error());
  if (auto st = create_folder(data_dir); !st) return make_error(st.error());
  for (const char* sub : {"items", "trash"}) remove_leftover_temporary_files(base / sub);

  auto db = Db::open((std::filesystem::path(data_dir) / index_file_name(root)).string());
  if (!db) return make_error(db.error());
  auto version = db->query_int("PRAGMA user_version");
  if (!version) return make_error(version.error());
  if (*version != SCHEMA_VERSION) {
    // The version is written last: a batch that stops part way runs again at the next open.
    auto st =
        db->exec(fmt::format("DROP TABLE IF EXISTS items_fts; DROP TABLE IF EXISTS items; {} PRAGMA user_version = {};",
                             ITEMS_SCHEMA, SCHEMA_VERSION));
    if (!st) return make_error(st.error());
  }
  if (auto st = db->exec(SIDE_TABLES); !st) return make_error(st.error());
  if (auto st = register_color_near(*db); !st) return make_error(st.error());

  Library library{std::move(root), std::move(*db)};
  auto synced = initial_sync(library);
  if (!synced) return make_error(synced.error());
  return library;
}

}  // namespace pebblenook
