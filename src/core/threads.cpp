#include "core/threads.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "core/memory.h"

namespace pebblenook {

void spawn_thread(std::function<void()> body) {
  try {
    std::thread([body = std::move(body)] {
      body();
      // What the thread's work freed stays in its arena unless given back now: a rescan or a
      // job's run can leave tens of megabytes there.
      give_back_free_memory();
    }).detach();
  } catch (const std::system_error&) {
    std::fprintf(stderr, "failed to spawn thread\n");
    std::abort();
  }
}

}  // namespace pebblenook
