#pragma once
// Threads for the life of the process or of their work.
#include <functional>

namespace pebblenook {

// Starts a detached thread; stops the process with "failed to spawn thread" when none can be
// created. When the body returns, the memory it freed goes back to the system.
void spawn_thread(std::function<void()> body);

}  // namespace pebblenook
