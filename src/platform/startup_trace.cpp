#include "platform/startup_trace.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace pebblenook::platform {

namespace {

double boot_ms_now() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The process's start in milliseconds since boot (field 22 of /proc/self/stat, in clock ticks);
// the first mark's time when it cannot be read.
double process_start_ms() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = stat.rfind(')');
  if (close != std::string::npos) {
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    // After the name come the state (field 3) ... the start time (field 22).
    for (int i = 3; i <= 22 && fields >> field; ++i)
      if (i == 22) return std::strtod(field.c_str(), nullptr) * 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  return boot_ms_now();
}

bool enabled() {
  static const bool on = std::getenv("PEBBLENOOK_STARTUP_TRACE") != nullptr;
  return on;
}

}  // namespace

void startup_mark(const char* step, const char* detail) {
  if (!enabled()) return;
  static const double start = process_start_ms();
  std::fprintf(stderr, "startup: +%.0f ms %s%s%s\n", boot_ms_now() - start, step, detail ? " " : "",
               detail ? detail : "");
}

void startup_mark(const char* step) { startup_mark(step, nullptr); }

}  // namespace pebblenook::platform
