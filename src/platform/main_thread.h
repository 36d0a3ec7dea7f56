#pragma once
// Moving work onto the GTK main thread: every GTK and WebKit call happens there.
#include <functional>
#include <future>
#include <type_traits>

namespace pebblenook::platform {

// Runs fn on the main thread: at once when called there, else queued to the main loop.
void run_on_main(std::function<void()> fn);

// Runs fn on the main thread and waits for its result (never call it holding AppState).
template <typename Fn>
auto run_on_main_and_wait(Fn fn) -> std::invoke_result_t<Fn> {
  using R = std::invoke_result_t<Fn>;
  std::promise<R> done;
  auto result = done.get_future();
  run_on_main([&] {
    if constexpr (std::is_void_v<R>) {
      fn();
      done.set_value();
    } else {
      done.set_value(fn());
    }
  });
  return result.get();
}

}  // namespace pebblenook::platform
