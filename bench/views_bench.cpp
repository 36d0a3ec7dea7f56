// What the library view's side data costs: library_stats, color_swatches and tag_counts on a
// generated library, as the commands run them (each under the lock, on the open index).
// pebblenook-bench views [--items N] [--runs R]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "bench.h"
#include "library/library.h"
#include "library/library_views.h"
#include "library/tag_counts.h"
#include "library_gen.h"
#include "search/color_search.h"

namespace pebblenook::bench {
namespace {

using Clock = std::chrono::steady_clock;

template <typename Fn>
double median_ms(long long runs, Fn fn) {
  std::vector<double> samples;
  for (long long r = 0; r < runs; ++r) {
    auto start = Clock::now();
    if (!fn()) {
      std::fprintf(stderr, "query failed\n");
      std::exit(1);
    }
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return median(samples);
}

int views_bench(const std::vector<std::string>& args) {
  const long long items = option_int(args, "--items", 10000);
  const long long runs = std::max(1LL, option_int(args, "--runs", 7));
  const std::string base = make_temp_folder("pebblenook-bench-views");
  const std::string root = base + "/library", data = base + "/data";
  write_generated_library(root, items);
  double stats_ms = 0, swatches_ms = 0, tags_ms = 0;
  {
    auto library = open_library(root, data);
    if (!library) {
      std::fprintf(stderr, "open failed: %s\n", library.error().c_str());
      return 1;
    }
    // The generated items were saved from 2021 on, one every five minutes: "now" is just after the last.
    const int64_t now = 1609459200000LL + items * 300000LL;
    stats_ms = median_ms(runs, [&] { return library_stats_query(*library, now).ok(); });
    swatches_ms = median_ms(runs, [&] { return color_swatches_query(*library).ok(); });
    tags_ms = median_ms(runs, [&] { return tag_counts_query(*library).ok(); });
  }
  std::printf(
      "{\"bench\":\"views\",\"items\":%lld,\"library_stats_ms\":%.2f,\"color_swatches_ms\":%.2f,"
      "\"tag_counts_ms\":%.2f}\n",
      items, stats_ms, swatches_ms, tags_ms);
  remove_folder(base);
  return 0;
}

Registration reg("views", views_bench);

}  // namespace
}  // namespace pebblenook::bench
