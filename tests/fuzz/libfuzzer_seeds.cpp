// libFuzzer builds only: the target's seeds are written into the first corpus folder when it is
// empty, so a first run starts from real pictures and files rather than from nothing.
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  namespace fs = std::filesystem;
  for (int i = 1; i < *argc; ++i) {
    std::string arg = (*argv)[i];
    if (arg.empty() || arg[0] == '-') continue;
    std::error_code ec;
    if (!fs::is_directory(arg, ec) || !fs::is_empty(arg, ec)) break;
    int n = 0;
    for (const std::string& seed : pebblenook::fuzz::seeds())
      std::ofstream(fs::path(arg) / ("seed-" + std::to_string(n++)), std::ios::binary) << seed;
    break;
  }
  return 0;
}

namespace pebblenook::fuzz {

void require(bool holds, const char* what) {
  if (!holds) __builtin_trap();
  (void)what;
}

}  // namespace pebblenook::fuzz
