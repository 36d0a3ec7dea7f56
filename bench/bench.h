#pragma once
// Benchmark subcommands of pebblenook-bench. Each prints one JSON line of figures.
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace pebblenook::bench {

using BenchFn = std::function<int(const std::vector<std::string>& args)>;

std::map<std::string, BenchFn>& registry();

struct Registration {
  Registration(const std::string& name, BenchFn fn) { registry()[name] = std::move(fn); }
};

// "--items N" style options; the fallback when absent.
long long option_int(const std::vector<std::string>& args, const std::string& name, long long fallback);
// Peak resident memory of this process in MiB.
double peak_rss_mb();
// Median of the samples (sorted copy).
double median(std::vector<double> samples);

}  // namespace pebblenook::bench
