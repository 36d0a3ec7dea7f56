// What the semantic index job costs per item besides the model: a generated library of N items
// embedded from scratch with the small fixture model (its own run is measured apart and taken
// off), so the figure is selection, item text, hashing, tokenising, locking and storing.
// pebblenook-bench index-job [--items N] [--runs R]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "ai/semantic_index.h"
#include "ai/semantic_index_job.h"
#include "bench.h"
#include "library/library.h"
#include "library_gen.h"
#include "quiet_shell.h"

namespace pebblenook::bench {
namespace {

template <typename T>
T or_exit(Result<T> r, const char* what) {
  if (!r) {
    std::fprintf(stderr, "%s failed: %s\n", what, r.error().c_str());
    std::exit(1);
  }
  return std::move(*r);
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

int run(const std::vector<std::string>& args) {
  const long long items = std::max(1LL, option_int(args, "--items", 10'000));
  const long long runs = std::max(1LL, option_int(args, "--runs", 3));
  const std::string base = make_temp_folder("pebblenook-bench-index");
  const std::string root = base + "/library", data = base + "/data", models = base + "/models";
  write_generated_library(root, items);
  const std::string make = std::string("/usr/bin/python3 ") + PEBBLENOOK_SOURCE_DIR +
                           "/tests/ai/make_fixture_models.py " + models + " && mkdir -p " + data + "/models && cp -r " +
                           models + "/model " + data + "/models/embeddinggemma-300m-q4 && cp " + PEBBLENOOK_SOURCE_DIR +
                           "/tests/fixtures/ai/tiny_tokenizer.json " + data +
                           "/models/embeddinggemma-300m-q4/tokenizer.json";
  if (std::system(make.c_str()) != 0) {
    std::fprintf(stderr, "building the fixture model failed\n");
    return 1;
  }
  Library library = or_exit(open_library(root, data), "open");
  ai::SemanticSearch search(data);
  QuietShell shell;
  std::mutex mu;
  auto with_library = [&](const std::function<void(Library&)>& f) {
    std::lock_guard lock(mu);
    f(library);
  };

  // The model alone on the same texts.
  auto texts = or_exit(ai::select_items_to_embed(library.db), "select");
  if (auto warm = search.slot.warm_up(); !warm) {
    std::fprintf(stderr, "model failed: %s\n", warm.error().c_str());
    return 1;
  }
  auto start = std::chrono::steady_clock::now();
  for (const auto& t : texts) or_exit(search.slot.embed(t.text), "embed");
  const double model_ms = ms_since(start);

  std::vector<double> job_ms;
  for (long long r = 0; r < runs; ++r) {
    if (!library.db.exec("DELETE FROM vectors")) return 1;
    start = std::chrono::steady_clock::now();
    ai::semantic_index_job(search, shell, with_library);
    job_ms.push_back(ms_since(start));
    if (*ai::count_embedded_items(library.db) != items) {
      std::fprintf(stderr, "the job stored %lld of %lld vectors\n",
                   static_cast<long long>(*ai::count_embedded_items(library.db)), items);
      return 1;
    }
  }
  // A run with nothing stale: what every start costs when nothing changed.
  start = std::chrono::steady_clock::now();
  ai::semantic_index_job(search, shell, with_library);
  const double idle_ms = ms_since(start);

  const double job = median(job_ms);
  std::printf(
      "{\"bench\":\"index-job\",\"items\":%lld,\"runs\":%lld,\"job_ms_median\":%.1f,\"model_only_ms\":%.1f,"
      "\"overhead_us_per_item\":%.1f,\"nothing_stale_ms\":%.1f}\n",
      items, runs, job, model_ms, (job - model_ms) * 1000.0 / static_cast<double>(items), idle_ms);
  remove_folder(base);
  return 0;
}

Registration reg("index-job", run);

}  // namespace
}  // namespace pebblenook::bench
