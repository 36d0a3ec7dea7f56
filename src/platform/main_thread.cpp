/*
 * Hands closures to GLib's main context: each is moved to the heap, called once with its standard
 * exceptions logged, then deleted by the destroy notify.
 */
#include "platform/main_thread.h"

#include <glib.h>

#include <cstdio>

#include <fmt/format.h>

#include "app/command_trace.h"

namespace pebblenook::platform {

namespace {

gboolean run_queued(gpointer data) noexcept {
  auto* fn = static_cast<std::function<void()>*>(data);
  try {
    if (command_trace::enabled()) {
      const auto start = command_trace::Clock::now();
      (*fn)();
      // Measured in milliseconds: a task of 0.4 writes nothing, one of 1.25 writes "main task
      // 1.25".
      if (double took = command_trace::ms(command_trace::Clock::now() - start); took >= 1)
        command_trace::write(fmt::format("main task {:.2f}", took));
      return G_SOURCE_REMOVE;
    }
    (*fn)();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "main-thread task failed: %s\n", e.what());
  }
  // Also reached after a caught exception; G_SOURCE_CONTINUE would run the same task again.
  return G_SOURCE_REMOVE;
}

void free_queued(gpointer data) noexcept { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void run_on_main(std::function<void()> fn) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_queued, new std::function<void()>(std::move(fn)),
                             free_queued);
}

}  // namespace pebblenook::platform
