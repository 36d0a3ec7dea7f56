/*
 * Runs the benchmark named by the first argument out of a shared name-to-function table, passing
 * it the remaining arguments, and holds the helpers that benchmarks use for options, memory and
 * medians.
 */
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "bench.h"

namespace pebblenook::bench {

// The table is built on the first call, so static initialisers in other source files can use it in
// whatever order they run.
std::map<std::string, BenchFn>& registry() {
  static std::map<std::string, BenchFn> r;
  return r;
}

long long option_int(const std::vector<std::string>& args, const std::string& name, long long fallback) {
  // Stops one short of the end, so a name given last has no value and yields the fallback.
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == name) return std::atoll(args[i + 1].c_str());
  return fallback;
}

double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

double median(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  size_t n = samples.size();
  // An even count averages the middle pair: 1, 2, 3, 4 gives 2.5.
  return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

}  // namespace pebblenook::bench

int main(int argc, char** argv) {
  auto& benches = pebblenook::bench::registry();
  if (argc < 2 || !benches.count(argv[1])) {
    std::fprintf(stderr, "usage: pebblenook-bench <bench> [options]\nbenches:");
    for (auto& [name, fn] : benches) std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  std::vector<std::string> args(argv + 2, argv + argc);
  return benches[argv[1]](args);
}
