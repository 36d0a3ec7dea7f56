// What keeping the index in line with the item files costs: the first sync of a new library, a
// rescan that finds nothing changed, and one after 1% of the files were rewritten.
// pebblenook-bench library [--items N] [--runs R]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench.h"
#include "library/index_sync.h"
#include "library/library.h"
#include "library_gen.h"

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

int library_bench(const std::vector<std::string>& args) {
  const long long items = option_int(args, "--items", 1000);
  const long long runs = std::max(1LL, option_int(args, "--runs", 3));
  const std::string base = make_temp_folder("pebblenook-bench-library");
  const std::string root = base + "/library", data = base + "/data";
  const auto ids = write_generated_library(root, items);

  double first_sync_ms = 0;
  std::vector<double> unchanged, changed;
  {
    auto start = Clock::now();
    auto library = open_library(root, data);  // a new index: schema, then every file read once
    first_sync_ms = ms_since(start);
    if (!library) {
      std::fprintf(stderr, "open failed: %s\n", library.error().c_str());
      return 1;
    }

    const long long step = 100;  // 1% of the files
    for (long long r = 0; r < runs; ++r) {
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
      "{\"bench\":\"library\",\"items\":%lld,\"first_sync_ms\":%.1f,\"rescan_unchanged_ms\":%.1f,"
      "\"rescan_changed_ms\":%.1f,\"peak_rss_mb\":%.1f}\n",
      items, first_sync_ms, median(unchanged), median(changed), peak_rss_mb());
  remove_folder(base);
  return 0;
}

Registration reg("library", library_bench);

}  // namespace
}  // namespace pebblenook::bench
