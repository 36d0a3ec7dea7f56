#pragma once
// For inputs crafted to make a parser or decoder spin: runs the work on a thread of its own and
// gives up waiting after a limit set hundreds of times above what the work needs, so that a
// regression fails the test with a message instead of stalling the whole run. Not a timing
// measurement: figures belong to bench/.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace pebblenook::testing {

// True when `work` returned within `limit`. The work must own what it uses (capture by value):
// when it overruns, it is left running on a detached thread.
inline bool finishes_within(std::chrono::milliseconds limit, std::function<void()> work) {
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  };
  auto state = std::make_shared<State>();
  std::thread([state, work = std::move(work)] {
    work();
    std::lock_guard lock(state->mu);
    state->done = true;
    state->cv.notify_all();
  }).detach();
  std::unique_lock lock(state->mu);
  return state->cv.wait_for(lock, limit, [&] { return state->done; });
}

}  // namespace pebblenook::testing
