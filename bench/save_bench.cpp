// What a new item's save holds the library lock for: the whole write under the lock (file written
// and synced, moved, indexed), against the file written and synced before the lock and only moved
// and indexed under it, into a generated library; the figures are per save, medians and p95.
// pebblenook-bench save [--items N] [--saves S]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench.h"
#include "library/item_id.h"
#include "library/library.h"
#include "library/save_item.h"
#include "library_gen.h"

namespace pebblenook::bench {
namespace {

using Ms = std::chrono::duration<double, std::milli>;

// Takes the samples by value, so sorting leaves the caller's order alone. The index rounds down:
// 200 samples give 200 * 95 / 100 = 190, the 191st smallest.
double p95(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  return samples[std::min(samples.size() - 1, samples.size() * 95 / 100)];
}

// A different n gives a different URL, so no request repeats an earlier one: n = 100 gives
// page-100 on saved3.example, since the host cycles through 97 names.
CaptureRequest request(long long n) {
  CaptureRequest r;
  r.kind = "bookmark";
  r.url = "https://saved" + std::to_string(n % 97) + ".example/page-" + std::to_string(n);
  r.title = "Saved page " + std::to_string(n);
  r.description = "saved by the save benchmark";
  r.tags = "bench";
  return r;
}

int save_bench(const std::vector<std::string>& args) {
  const long long items = option_int(args, "--items", 2000);
  const long long saves = option_int(args, "--saves", 200);
  const std::string root = make_temp_folder("pebblenook-save-bench");
  // The item files must exist before the library opens on this folder, so that the saves meet a
  // library already filled.
  write_generated_library(root + "/library", items);
  auto library = open_library(root + "/library", root + "/data");
  if (!library) {
    std::fprintf(stderr, "open failed: %s\n", library.error().c_str());
    return 1;
  }
  std::vector<double> whole_locked, prepared_before, prepared_locked, prepared_after;
  // Runs on through both loops instead of restarting, so the second loop's URLs and times are new
  // too and its saves are not taken for duplicates of the first loop's.
  long long n = 0;
  for (long long i = 0; i < saves; ++i, ++n) {
    const CaptureRequest r = request(n);
    const auto start = std::chrono::steady_clock::now();
    // No lock is taken here: the benchmark times the call that would run under it, and that time
    // stands for how long the lock is held.
    auto saved = merge_duplicate(*library, r, std::nullopt, 1700000000000 + n * 1000);
    whole_locked.push_back(Ms(std::chrono::steady_clock::now() - start).count());
    if (!saved) return std::fprintf(stderr, "save failed: %s\n", saved.error().c_str()), 1;
  }
  for (long long i = 0; i < saves; ++i, ++n) {
    const CaptureRequest r = request(n);
    // One time serves both the prepared record and the merge below, so the two describe the same
    // save. Successive saves lie 1000 ms apart.
    const int64_t now = 1700000000000 + n * 1000;
    const auto start = std::chrono::steady_clock::now();
    auto prepared = PreparedItemFile::write(library->root, new_item_record(r, std::nullopt, now));
    if (!prepared) return std::fprintf(stderr, "write failed: %s\n", prepared.error().c_str()), 1;
    const auto locked = std::chrono::steady_clock::now();
    // Handing over the prepared file leaves only the move and the indexing to this step.
    auto saved = merge_duplicate(*library, r, std::nullopt, now, &*prepared);
    const auto unlocked = std::chrono::steady_clock::now();
    // Comes after the second clock reading, so its cost counts as work done after the lock is
    // released.
    prepared->sync();
    const auto end = std::chrono::steady_clock::now();
    if (!saved) return std::fprintf(stderr, "save failed: %s\n", saved.error().c_str()), 1;
    // The four clock readings split a save into three parts: readings at 0, 8, 9 and 12 ms would
    // give 8 before the lock, 1 under it and 3 after.
    prepared_before.push_back(Ms(locked - start).count());
    prepared_locked.push_back(Ms(unlocked - locked).count());
    prepared_after.push_back(Ms(end - unlocked).count());
  }
  std::printf(
      "{\"bench\":\"save\",\"items\":%lld,\"saves\":%lld,\"locked_whole_ms\":%.2f,\"locked_whole_p95_ms\":%.2f,"
      "\"prepared_before_lock_ms\":%.2f,\"locked_prepared_ms\":%.2f,\"locked_prepared_p95_ms\":%.2f,"
      "\"folder_sync_after_lock_ms\":%.2f}\n",
      items, saves, median(whole_locked), p95(whole_locked), median(prepared_before), median(prepared_locked),
      p95(prepared_locked), median(prepared_after));
  remove_folder(root);
  return 0;
}

const Registration registered("save", save_bench);

}  // namespace
}  // namespace pebblenook::bench
