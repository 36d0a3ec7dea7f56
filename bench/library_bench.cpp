// What keeping the index in line with the item files costs: the first sync of a new library, a
// rescan that finds nothing changed, and one after 1% of the files were rewritten. The first sync
// is set against its floor, measured in the same run: the same rows inserted into a new index
// (SQLite and the full-text table alone) by one statement in one transaction. The window's first
// sync of a new index (in batches, each in a transaction of its own under the application's lock)
// is measured too.
// pebblenook-bench library [--items N] [--runs R] [--dir D | --library L]
// --dir keeps the generated files in D for the next run with the same count (the index is new
// every run). --library takes the library folder L as it is (another bench's generated library)
// and only reads it: the first syncs and the floor are measured, the rescans are not.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "app/app_state.h"
#include "app/jobs/jobs.h"
#include "app/jobs/library_sync.h"
#include "bench.h"
#include "library/db.h"
#include "library/index_sync.h"
#include "library/library.h"
#include "library/schema.h"
#include "library_gen.h"
#include "quiet_shell.h"

namespace pebblenook::bench {
namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// What a focus-gain rescan does: list items/, then sync the listing.
int64_t rescan(Library& library) {
  auto listing = scan_item_files(library.root + "/items");
  if (!listing) {
    std::fprintf(stderr, "scan failed: %s\n", listing.error().c_str());
    std::exit(1);
  }
  auto changed = sync_index_with_files(library, *listing);
  if (!changed) {
    std::fprintf(stderr, "sync failed: %s\n", changed.error().c_str());
    std::exit(1);
  }
  return *changed;
}

// The rows of the synced index inserted into a new index with the same schema: one statement, one
// transaction, reading them from the synced file.
double insert_floor_ms(const Library& library, const std::string& path) {
  auto fail = [](const std::string& what) {
    std::fprintf(stderr, "insert floor: %s\n", what.c_str());
    std::exit(1);
  };
  auto db = Db::open(path);
  if (!db) fail(db.error());
  if (auto st = db->exec(ITEMS_SCHEMA); !st) fail(st.error());
  if (auto st = db->exec(SIDE_TABLES); !st) fail(st.error());
  const char* file = sqlite3_db_filename(library.db.raw(), "main");
  auto attach = db->prepare("ATTACH DATABASE ?1 AS synced");
  if (!attach) fail(attach.error());
  attach->bind(1, file ? file : "");
  if (auto st = attach->run(); !st) fail(st.error());
  *attach = Stmt();
  const std::string columns =
      "id, mtime, size, kind, url, url_key, domain, title, description, content, note, tags, image_url, image_file, "
      "colors, favorite, words, created_at, ocr, ocr_done, status, progress, spaces, file, aspect, video";
  auto start = Clock::now();
  if (auto st = db->exec("BEGIN; INSERT INTO main.items (" + columns + ") SELECT " + columns +
                         " FROM synced.items ORDER BY rid; COMMIT;");
      !st)
    fail(st.error());
  return ms_since(start);
}

// The window's first sync of root into a new index in data: opened without a sync, then synced in
// batches as the start does once the window has its first page.
double first_sync_in_batches_ms(const std::string& root, const std::string& data, int64_t expected_rows) {
  auto opened = open_library(root, data, system_clock(), IndexSync::later);
  if (!opened) {
    std::fprintf(stderr, "open failed: %s\n", opened.error().c_str());
    std::exit(1);
  }
  QuietShell shell;
  Jobs jobs;
  AppState state(std::move(*opened));
  App app{shell, state, system_clock(), jobs, data, ""};
  auto start = Clock::now();
  auto synced = sync_library_in_batches(app, root);
  const double ms = ms_since(start);
  if (!synced) {
    std::fprintf(stderr, "sync in batches failed: %s\n", synced.error().c_str());
    std::exit(1);
  }
  if (*synced != expected_rows)
    std::fprintf(stderr, "sync in batches wrote %lld rows, the first sync %lld\n", static_cast<long long>(*synced),
                 static_cast<long long>(expected_rows));
  return ms;
}

int library_bench(const std::vector<std::string>& args) {
  long long items = option_int(args, "--items", 1000);
  const long long runs = std::max(1LL, option_int(args, "--runs", 3));
  std::string dir, given;
  if (auto at = std::find(args.begin(), args.end(), "--dir"); at != args.end() && at + 1 != args.end()) dir = at[1];
  if (auto at = std::find(args.begin(), args.end(), "--library"); at != args.end() && at + 1 != args.end())
    given = at[1];
  const std::string base = make_temp_folder("pebblenook-bench-library");
  const std::string root = !given.empty() ? given : dir.empty() ? base + "/library" : dir, data = base + "/data";
  const auto ids = !given.empty() ? std::vector<std::string>()
                   : dir.empty()  ? write_generated_library(root, items)
                                  : reuse_generated_library(root, items);

  double first_sync_ms = 0, floor_ms = 0, in_batches_ms = 0;
  std::vector<double> unchanged, changed;
  {
    auto start = Clock::now();
    auto library = open_library(root, data);  // a new index: schema, then every file read once
    first_sync_ms = ms_since(start);
    if (!library) {
      std::fprintf(stderr, "open failed: %s\n", library.error().c_str());
      return 1;
    }

    const int64_t rows = library->db.query_int("SELECT count(*) FROM items").value();
    if (!given.empty()) items = rows;
    floor_ms = insert_floor_ms(*library, base + "/floor.db");
    in_batches_ms = first_sync_in_batches_ms(root, base + "/data-batches", rows);

    const long long step = 100;  // 1% of the files
    for (long long r = 0; given.empty() && r < runs; ++r) {
      start = Clock::now();
      if (int64_t n = rescan(*library); n != 0)
        std::fprintf(stderr, "unchanged rescan changed %lld rows\n", (long long)n);
      unchanged.push_back(ms_since(start));

      const long long rewritten = rewrite_generated_items(root, ids, step, r % step);
      start = Clock::now();
      if (int64_t n = rescan(*library); n != rewritten)
        std::fprintf(stderr, "rescan changed %lld rows, %lld files were rewritten\n", (long long)n, rewritten);
      changed.push_back(ms_since(start));
    }
  }  // the index closes before its folder goes

  std::printf(
      "{\"bench\":\"library\",\"items\":%lld,\"first_sync_ms\":%.1f,\"insert_floor_ms\":%.1f,"
      "\"first_sync_over_floor\":%.3f,\"first_sync_in_batches_ms\":%.1f,\"in_batches_over_floor\":%.3f,"
      "\"rescan_unchanged_ms\":%.1f,\"rescan_changed_ms\":%.1f,\"peak_rss_mb\":%.1f}\n",
      items, first_sync_ms, floor_ms, floor_ms > 0 ? first_sync_ms / floor_ms : 0.0, in_batches_ms,
      floor_ms > 0 ? in_batches_ms / floor_ms : 0.0, median(unchanged), median(changed), peak_rss_mb());
  remove_folder(base);
  return 0;
}

Registration reg("library", library_bench);

}  // namespace
}  // namespace pebblenook::bench
