/*
 * Remembers the last reason reported for each path and prints a line only when the path is new or
 * its reason has changed. Forgetting a path removes its entry, so the same reason prints again
 * next time.
 */
#include "core/skip_lines.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>

namespace pebblenook {
namespace {

struct SaidSkips {
  std::mutex lock;
  std::unordered_map<std::string, std::string> reason_by_path;
  std::atomic<bool> any{false};  // lets forget_skipping, called for every file read, skip the lock
};

SaidSkips& said() {
  static SaidSkips skips;
  return skips;
}

}  // namespace

void say_skipping(std::string_view path, std::string_view reason) {
  SaidSkips& s = said();
  {
    std::lock_guard guard(s.lock);
    // try_emplace leaves an existing entry alone, so the old reason is still there to compare.
    auto [it, added] = s.reason_by_path.try_emplace(std::string(path), reason);
    if (!added) {
      if (it->second == reason) return;
      it->second = reason;
    }
    s.any.store(true, std::memory_order_relaxed);
  }
  // Printed after the lock is released, so a slow standard error holds up no other thread; the
  // precision arguments are needed because a string_view need not end in a null.
  std::fprintf(stderr, "skipping %.*s: %.*s\n", static_cast<int>(path.size()), path.data(),
               static_cast<int>(reason.size()), reason.data());
}

void forget_skipping(std::string_view path) {
  SaidSkips& s = said();
  if (!s.any.load(std::memory_order_relaxed)) return;
  std::lock_guard guard(s.lock);
  s.reason_by_path.erase(std::string(path));
}

}  // namespace pebblenook
