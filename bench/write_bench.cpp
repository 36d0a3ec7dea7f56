// What writing item files costs with and without the syncs that make each write crash-safe.
// pebblenook-bench write [--items N] [--runs R] [--dir FOLDER]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "bench.h"
#include "core/files.h"
#include "markdown/item_file.h"

namespace pebblenook::bench {
namespace {

// The generator has a fixed seed, so every run of the program with the same count gets identical
// texts. They are rendered here, before any clock starts, which keeps the cost of rendering out of
// the measured times.
std::vector<std::string> make_texts(long long count) {
  std::mt19937_64 rng(42);
  std::vector<std::string> texts;
  texts.reserve(static_cast<size_t>(count));
  for (long long i = 0; i < count; ++i) {
    ItemFile item;
    item.kind = "bookmark";
    item.title = "Item number " + std::to_string(i);
    item.url = "https://example.com/page/" + std::to_string(rng());
    item.description = std::string(200, 'd');
    item.tags = "bench tag" + std::to_string(i % 50);
    item.colors = {"#aabbcc", "#112233"};
    item.created_at = 1700000000000 + i * 1000;
    item.content = std::string(1500, 'c');
    texts.push_back(render_item_markdown(item));
  }
  return texts;
}

// Returns the milliseconds one pass over all texts takes. File names depend only on the index, so
// the first pass creates the files and later passes replace them.
double run_once(const std::string& folder, const std::vector<std::string>& texts, Durability durability) {
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string path = folder + "/item-" + std::to_string(i) + ".md";
    if (auto written = replace_file(path, texts[i], durability); !written) {
      std::fprintf(stderr, "write failed: %s\n", written.error().c_str());
      // Ends the whole process, so the time of a broken pass never reaches the medians.
      std::exit(1);
    }
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

int write_bench(const std::vector<std::string>& args) {
  const long long items = option_int(args, "--items", 1000);
  const long long runs = option_int(args, "--runs", 5);
  std::string base = std::filesystem::temp_directory_path().string();
  // Stops one short of the end so that args[i + 1] exists: a trailing --dir without a value is
  // ignored, and the last of several wins.
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--dir") base = args[i + 1];
  std::string pattern = base + "/pebblenook-bench-XXXXXX";
  // mkdtemp overwrites the X's in place, which is why it gets the string's own buffer; afterwards
  // pattern holds the real folder name.
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string folder = pattern;
  const auto texts = make_texts(items);

  std::vector<double> synced, unsynced;
  for (long long r = 0; r < runs; ++r) {
    // Alternate so both see the same state of the file system and its caches.
    synced.push_back(run_once(folder, texts, Durability::synced));
    unsynced.push_back(run_once(folder, texts, Durability::unsynced));
  }
  std::filesystem::remove_all(folder);
  const double write_ms = median(synced), nosync_ms = median(unsynced);
  // Milliseconds times 1000 over the item count gives microseconds per item: 1000 items in 250 ms
  // are 250.0 each.
  std::printf(
      "{\"bench\":\"write\",\"items\":%lld,\"runs\":%lld,\"write_ms_median\":%.1f,\"write_nosync_ms_median\":%.1f,"
      "\"write_us_per_item\":%.1f,\"write_nosync_us_per_item\":%.1f}\n",
      items, runs, write_ms, nosync_ms, write_ms * 1000 / static_cast<double>(items),
      nosync_ms * 1000 / static_cast<double>(items));
  return 0;
}

Registration reg("write", write_bench);

}  // namespace
}  // namespace pebblenook::bench
