// A bookmark file of N links imported into a fresh library through the command's own path: the
// file read, the parse, the duplicate checks, the item files and their index rows.
// pebblenook-bench import [--links N] [--runs R]
#include <chrono>
#include <cstdio>
#include <fstream>

#include "app/app.h"
#include "bench.h"
#include "core/clock.h"
#include "import/import_command.h"
#include "library/item_id.h"
#include "library/library.h"
#include "library_gen.h"
#include "quiet_shell.h"

namespace pebblenook::bench {
namespace {

// Each link carries its number in the address, so no two links of one file share an address, and
// run can expect as many imports as links. Link 41 gets articles/41, ADD_DATE 1600000041 and the
// tags reading and t1, as 41 % 40 is 1.
std::string bookmark_file(long long links) {
  std::string text = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
  for (long long i = 0; i < links; ++i)
    text += "<DT><A HREF=\"https://example.com/articles/" + std::to_string(i) + "/a-page-about-things\" ADD_DATE=\"" +
            std::to_string(1600000000 + i) + "\" TAGS=\"reading,t" + std::to_string(i % 40) +
            "\">An article about things, number " + std::to_string(i) + "</A>\n<DD>What the page says, briefly.\n";
  return text + "</DL>\n";
}

int run(const std::vector<std::string>& args) {
  // Both counts are raised to at least 1, so --runs 0 still gives median a sample.
  const long long links = std::max(1LL, option_int(args, "--links", 5'000));
  const long long runs = std::max(1LL, option_int(args, "--runs", 3));
  const std::string base = make_temp_folder("pebblenook-bench-import");
  const std::string file = base + "/bookmarks.html";
  std::ofstream(file) << bookmark_file(links);
  std::vector<double> ms;
  for (long long r = 0; r < runs; ++r) {
    // Every run gets its own library and data folder, so links imported by an earlier run can't
    // turn up as duplicates in the next.
    const std::string root = base + "/library" + std::to_string(r), data = base + "/data" + std::to_string(r);
    auto library = open_library(root, data);
    if (!library) {
      std::fprintf(stderr, "open failed: %s\n", library.error().c_str());
      return 1;
    }
    QuietShell shell;
    SystemClock clock;
    Jobs jobs;
    AppState state(std::move(*library));
    App app{shell, state, clock, jobs, data, ""};
    // Only import_path is timed; opening the library comes before the clock starts.
    const auto start = std::chrono::steady_clock::now();
    auto counts = import::import_path(app, file, create_item_file);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    // Waits after the time was taken, so that jobs still running neither add to this figure nor
    // overlap the next run.
    jobs.wait_idle();
    // A partial import is refused too, because its time would not be that of N links.
    if (!counts || counts->imported != static_cast<uint64_t>(links)) {
      std::fprintf(stderr, "import failed: %s\n", counts ? "count" : counts.error().c_str());
      return 1;
    }
  }
  std::printf("{\"bench\":\"import\",\"links\":%lld,\"runs\":%lld,\"import_ms_median\":%.1f}\n", links, runs,
              median(ms));
  remove_folder(base);
  return 0;
}

// Constructing this object at static initialisation enters run in registry() under "import".
Registration reg("import", run);

}  // namespace
}  // namespace pebblenook::bench
