#pragma once
// The bound of a quit, kept off the main thread. SIGTERM, SIGINT and SIGHUP (the terminal the
// program was started from closed) are heard on a thread of their own: the first asks the main
// thread to quit (the window's typing is written first, or kept as recovered copies). A second one,
// or the quit's bound passing, writes what the window handed over as recovered copies from that
// thread and ends the process with 0, whatever the main thread is doing (waiting for the page, or
// stuck in a write).

namespace pebblenook {
struct App;
}

namespace pebblenook::platform {

// How long a quit may take from its start to the process's end.
inline constexpr int QUIT_BOUND_MS = 10000;

// Installs the signal handlers and starts the thread. Once, on the main thread, with the App built.
void watch_quit_signals(App& app);
// A quit began on the main thread (the tray's Quit): its bound runs from now, and a signal that
// comes meanwhile ends the program at once.
void quit_began();

}  // namespace pebblenook::platform
