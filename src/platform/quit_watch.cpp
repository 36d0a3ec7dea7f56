/*
 * Signals and quits begun in the program both arrive as one byte in a pipe, read by a detached
 * thread that does not depend on the main loop. The first byte starts the deadline, and a first
 * signal also queues the quit on the main thread. A signal after that, or the deadline passing in
 * poll, ends the process from the watching thread.
 */
#include "platform/quit_watch.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/app.h"
#include "app/recovered_copies.h"
#include "update/update_install.h"

namespace pebblenook::platform {

namespace {

int wake_fds[2] = {-1, -1};
constexpr char kSignal = 's';
constexpr char kBegan = 'b';

// Calls only write, which is allowed in a signal handler, and restores errno for the code it
// interrupted.
void on_quit_signal(int) noexcept {
  const int saved = errno;
  const char c = kSignal;
  (void)!::write(wake_fds[1], &c, 1);
  errno = saved;
}

gboolean quit_on_main(gpointer data) noexcept {
  try {
    quit_after_saving_edits(*static_cast<App*>(data));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quitting failed: %s\n", e.what());
  }
  return G_SOURCE_REMOVE;
}

// The last attempt: what the window handed over goes to the data folder (the library is not asked:
// its lock may be what keeps the main thread), and the process ends.
[[noreturn]] void end_now(App& app, const char* why) noexcept {
  std::fprintf(stderr, "%s: ending now\n", why);
  try {
    for (const auto& path :
         write_recovered_copies(RecoveryPlaces{app.data_dir, {}}, app.drafts->take_all(), app.clock.now_ms()))
      std::fprintf(stderr, "the window's unsaved typing is kept in %s\n", path.c_str());
  } catch (...) {
    std::fprintf(stderr, "the window's unsaved typing could not be kept\n");
  }
  // _Exit skips the stdio flush, exit handlers and static destructors, so the output is flushed by
  // hand.
  std::fflush(nullptr);
  std::_Exit(0);
}

gint64 now_ms() { return g_get_monotonic_time() / 1000; }

void watch(App& app) {
  gint64 deadline = -1;
  for (;;) {
    pollfd wake{wake_fds[0], POLLIN, 0};
    // -1 waits without limit while no quit runs; 4000 ms into a quit the timeout is 6000, and past
    // the deadline it is 0.
    const int timeout = deadline < 0 ? -1 : static_cast<int>(std::max<gint64>(0, deadline - now_ms()));
    const int ready = ::poll(&wake, 1, timeout);
    if (ready == 0) end_now(app, "the quit did not end within ten seconds");
    if (ready < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "the quit signals are no longer heard: %s\n", std::strerror(errno));
      return;
    }
    char c = 0;
    if (::read(wake_fds[0], &c, 1) != 1) continue;
    // Tested before the deadline is set below, so a first signal gets past this line.
    if (deadline >= 0 && c == kSignal) end_now(app, "asked again to quit");
    // Set once: a later kBegan byte does not extend the bound.
    if (deadline < 0) deadline = now_ms() + QUIT_BOUND_MS;
    if (c != kSignal) continue;
    std::fprintf(stderr, "asked to quit: the window's typing is written first\n");
    g_main_context_invoke(nullptr, quit_on_main, &app);
  }
}

}  // namespace

void watch_quit_signals(App& app) {
  if (::pipe2(wake_fds, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "quit signals cannot be watched: %s\n", std::strerror(errno));
    return;
  }
  ::fcntl(wake_fds[1], F_SETFL, O_NONBLOCK);
  std::thread([&app] { watch(app); }).detach();
  // The handlers go in last, when the pipe they write to is open.
  struct sigaction action {};
  action.sa_handler = on_quit_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int quit_signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(quit_signal, &action, nullptr);
}

void quit_began() {
  // Without a pipe there is no watching thread, so the quit runs without a bound.
  if (wake_fds[1] < 0) return;
  const char c = kBegan;
  (void)!::write(wake_fds[1], &c, 1);
}

}  // namespace pebblenook::platform
