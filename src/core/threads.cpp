#include "core/threads.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace pebblenook {

void spawn_thread(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error&) {
    std::fprintf(stderr, "failed to spawn thread\n");
    std::abort();
  }
}

}  // namespace pebblenook
