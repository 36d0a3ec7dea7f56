// What the statements run under the library lock on every save and job start cost in an index
// of N items (rows written straight into the index, no item files): the lookup of an earlier
// bookmark by URL key (hits and misses), the colours job's start (its first page of pictures to
// measure) and the site-icons job's start (the sites not asked lately). Times are medians of
// many runs in ms; "steps" counts the rows each statement visited (SQLite's VM steps), which the
// machine's load does not move; "plan" is the step that bounds each.
// pebblenook-bench lookup [--items N] [--lookups L]
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <cstdio>
#include <string>
#include <vector>

#include "app/jobs/color_jobs.h"
#include "app/jobs/site_icons_job.h"
#include "bench.h"
#include "library/item.h"
#include "library/library.h"
#include "library_gen.h"
#include "web/url_key.h"

namespace pebblenook::bench {
namespace {

using Ms = std::chrono::duration<double, std::milli>;

// 70 % bookmarks on 400 sites, a picture on 28.7 % of the items, about 20 pictures left to measure.
bool fill(Library& library, long long items) {
  if (!library.db.exec("BEGIN")) return false;
  auto ins = library.db.prepare(
      "INSERT INTO items (id, mtime, size, kind, url, url_key, domain, title, description, content, note, tags,"
      " image_url, video, image_file, colors, favorite, words, ocr, ocr_done, status, progress, spaces, file,"
      " aspect, created_at) VALUES (?1, 0, 0, ?2, ?3, ?4, ?5, ?6, '', ?7, '', ?8, '', '', ?9, '', ?10, 4, '', 0, '',"
      " 0, '', '', 0, ?11)");
  if (!ins) return false;
  static const char* const kinds[] = {"note", "quote", "image"};
  for (long long i = 0; i < items; ++i) {
    const bool bookmark = i % 10 < 7;
    const std::string domain = bookmark ? "site" + std::to_string(i % 400) + ".example" : "";
    const std::string url = bookmark ? "https://" + domain + "/page-" + std::to_string(i) : "";
    const std::string n = std::to_string(i);
    ins->reset();
    ins->bind(1, "20240101-000000-item-" + n)
        .bind(2, bookmark ? "bookmark" : kinds[i % 3])
        .bind(3, url)
        .bind(4, make_url_key(url))
        .bind(5, domain)
        .bind(6, "Item " + n)
        .bind(7, "garden river stone " + n)
        .bind(8, "t" + std::to_string(i % 40))
        .bind(9, i % 1000 < 287 ? "pic" + n + ".png" : "")
        .bind(10, static_cast<int64_t>(i % 17 == 0))
        .bind(11, static_cast<int64_t>(1700000000000 + i * 1000));
    if (!ins->run()) return false;
  }
  // The steady state of a library in use: nearly every picture measured.
  return library.db
      .exec(
          "INSERT OR REPLACE INTO margins (image_file, m) SELECT image_file, '' FROM margins_todo WHERE rowid > 20;"
          "DELETE FROM margins_todo WHERE rowid > 20; COMMIT")
      .ok();
}

struct Timed {
  double ms = 0;
  long long steps = 0;
  std::string plan;
};

// Runs the statement to its end `runs` times with ?1 from bind; the median time and the steps of one run.
Timed time_statement(const Library& library, const std::string& sql, int runs,
                     const std::function<void(Stmt&, int)>& bind) {
  Timed out;
  std::vector<double> ms;
  for (int r = 0; r < runs; ++r) {
    auto stmt = library.db.prepare(sql);
    if (!stmt) return out;
    bind(*stmt, r);
    const auto start = std::chrono::steady_clock::now();
    while (true) {
      auto row = stmt->step();
      if (!row || !*row) break;
    }
    ms.push_back(Ms(std::chrono::steady_clock::now() - start).count());
    out.steps = sqlite3_stmt_status(stmt->raw(), SQLITE_STMTSTATUS_VM_STEP, 0);
  }
  out.ms = median(ms);
  auto plan = library.db.prepare("EXPLAIN QUERY PLAN " + sql);
  while (plan) {
    auto row = plan->step();
    if (!row || !*row) break;
    std::string line = plan->column_text(3);
    if (line.rfind("SEARCH", 0) == 0 || line.rfind("SCAN", 0) == 0) out.plan += (out.plan.empty() ? "" : "; ") + line;
  }
  return out;
}

int run(const std::vector<std::string>& args) {
  const long long items = option_int(args, "--items", 100'000);
  const int lookups = static_cast<int>(option_int(args, "--lookups", 200));
  const std::string root = make_temp_folder("pebblenook-bench-lookup");
  auto library = open_library(root + "/library", root + "/data");
  if (!library || !fill(*library, items)) {
    std::fprintf(stderr, "could not make the index: %s\n", library ? library->db.error_message().c_str() : "open");
    return 1;
  }
  // Every other lookup finds its bookmark; the rest ask for a page no item has.
  const auto url_of = [&](int r) {
    const long long i = (static_cast<long long>(r) * 7919) % items / 10 * 10;
    return "https://site" + std::to_string(i % 400) + ".example/page-" +
           (r % 2 ? std::to_string(i) : "missing-" + std::to_string(r));
  };
  Timed lookup = time_statement(*library, BOOKMARK_BY_URL_KEY, lookups,
                                [&](Stmt& s, int r) { s.bind(1, make_url_key(url_of(r))); });
  std::vector<double> whole;
  for (int r = 0; r < lookups; ++r) {
    const std::string url = url_of(r);
    const auto start = std::chrono::steady_clock::now();
    (void)find_bookmark_by_url_key(*library, "bookmark", url);
    whole.push_back(Ms(std::chrono::steady_clock::now() - start).count());
  }
  Timed colours = time_statement(*library, MARGINS_TODO_PAGE, 20, [](Stmt& s, int) { s.bind(1, 0).bind(2, 256); });
  Timed icons = time_statement(*library, SITE_ICON_DOMAINS, 20, [](Stmt& s, int) { s.bind(1, 0); });
  std::printf(
      "{\"bench\":\"lookup\",\"items\":%lld,\"url_key_lookup_ms\":%.4f,\"url_key_lookup_steps\":%lld,"
      "\"url_key_lookup_plan\":\"%s\",\"find_bookmark_by_url_key_ms\":%.4f,\"colours_start_ms\":%.4f,"
      "\"colours_start_steps\":%lld,\"colours_start_plan\":\"%s\",\"site_icons_start_ms\":%.3f,"
      "\"site_icons_start_steps\":%lld}\n",
      items, lookup.ms, lookup.steps, lookup.plan.c_str(), median(whole), colours.ms, colours.steps,
      colours.plan.c_str(), icons.ms, icons.steps);
  if (option_int(args, "--keep", 0) == 0)
    remove_folder(root);
  else
    std::fprintf(stderr, "kept %s\n", root.c_str());
  return 0;
}

Registration reg("lookup", run);

}  // namespace
}  // namespace pebblenook::bench
