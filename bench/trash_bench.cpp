// What emptying the trash costs in a big library: every purge checks the assets it names against
// the index rows and every item file in items/ and trash/.
// pebblenook-bench trash [--items N] [--trashed T] [--runs R] [--dir FOLDER]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench.h"
#include "core/files.h"
#include "library/library.h"
#include "library/trash.h"
#include "markdown/item_file.h"

namespace pebblenook::bench {
namespace {

namespace fs = std::filesystem;

// Writes a library of live items to a temporary folder, opens it, then in each round fills the
// trash with generated items and times a single purge of all of it. Item contents depend only on
// the index and the prefix, so every round purges the same files and the samples can be compared.
// Writing the files stays outside the timed part, and a round whose purge fails or reports another
// count ends the benchmark without a result.
ItemFile bench_item(long long i, const std::string& prefix) {
  ItemFile item;
  // Item 3 is an image with live-3.png or gone-3.png by prefix, item 30 has shared-30.png under
  // either prefix, and item 4 is a bookmark with no picture. A trashed item 30 therefore names a
  // file that live item 30 still uses, if there are that many live items.
  item.kind = i % 3 == 0 ? "image" : "bookmark";
  item.title = prefix + " number " + std::to_string(i);
  item.url = "https://example.com/" + prefix + "/" + std::to_string(i);
  item.description = std::string(200, 'd');
  item.tags = "bench tag" + std::to_string(i % 50);
  item.created_at = 1700000000000 + i * 1000;
  item.content = std::string(1500, 'c');
  // Every third item has a picture; every tenth of those shares one with a live item.
  if (i % 3 == 0) item.image_file = (i % 30 == 0 ? "shared-" : prefix + "-") + std::to_string(i) + ".png";
  return item;
}

// Ends the whole process with status 1 on failure, so callers have no result to check.
void write_or_die(const fs::path& path, const std::string& bytes) {
  if (auto written = replace_file(path.string(), bytes, Durability::unsynced); !written) {
    std::fprintf(stderr, "write failed: %s\n", written.error().c_str());
    std::exit(1);
  }
}

int trash_bench(const std::vector<std::string>& args) {
  const long long items = option_int(args, "--items", 10000);
  const long long trashed = option_int(args, "--trashed", 1000);
  const long long runs = option_int(args, "--runs", 3);
  std::string base = fs::temp_directory_path().string();
  // Stops one short of the end, so a trailing --dir without a value is ignored; if it is given
  // twice, the last one counts.
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--dir") base = args[i + 1];
  std::string pattern = base + "/pebblenook-bench-XXXXXX";
  // mkdtemp writes the name it chose over the X's in place, so the pattern has to be a writable
  // string and afterwards holds the real folder.
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path folder = pattern;
  const fs::path root = folder / "library";
  fs::create_directories(root / "items");
  fs::create_directories(root / "assets");
  // The live files are all in place before the library is opened below.
  for (long long i = 0; i < items; ++i) {
    ItemFile item = bench_item(i, "live");
    write_or_die(root / "items" / ("live-" + std::to_string(i) + ".md"), render_item_markdown(item));
    if (!item.image_file.empty()) write_or_die(root / "assets" / item.image_file, "png");
  }
  auto library = open_library(root.string(), (folder / "data").string());
  if (!library) {
    std::fprintf(stderr, "open failed: %s\n", library.error().c_str());
    return 1;
  }

  std::vector<double> samples;
  for (long long r = 0; r < runs; ++r) {
    // The purge empties the trash, so each round writes the items and their pictures again,
    // whatever the previous round removed.
    for (long long i = 0; i < trashed; ++i) {
      ItemFile item = bench_item(i, "gone");
      write_or_die(root / "trash" / ("gone-" + std::to_string(i) + ".md"), render_item_markdown(item));
      if (!item.image_file.empty()) write_or_die(root / "assets" / item.image_file, "png");
    }
    const auto start = std::chrono::steady_clock::now();
    auto purged = purge_all_trash(*library);
    samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    // Comparing the count makes sure the sample stands for a full purge: with the default 1000, a
    // round that purged 999 is an error, not a faster time.
    if (!purged || *purged != trashed) {
      std::fprintf(stderr, "empty trash failed: %s\n", purged ? "wrong count" : purged.error().c_str());
      return 1;
    }
  }
  fs::remove_all(folder);
  std::printf("{\"bench\":\"trash\",\"items\":%lld,\"trashed\":%lld,\"runs\":%lld,\"empty_trash_ms\":%.1f}\n", items,
              trashed, runs, median(samples));
  return 0;
}

Registration reg("trash", trash_bench);

}  // namespace
}  // namespace pebblenook::bench
