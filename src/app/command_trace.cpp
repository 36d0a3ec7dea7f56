/*
 * Appends timing lines to one file shared by the whole process, while the running command and the
 * current label are kept per thread. begin, lock_waited, running and end therefore have to be
 * called on the command's own thread.
 */
#include "app/command_trace.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>

#include <fmt/format.h>

namespace pebblenook::command_trace {

namespace {

struct Sink {
  std::mutex mu;
  std::FILE* file = nullptr;
};

Sink& sink() {
  static Sink* s = [] {
    auto* made = new Sink;  // kept to the end of the process: workers may write while it exits
    // An unset or empty variable, or a file that can't be opened, leaves file null, which turns
    // tracing off for the whole run.
    if (const char* path = std::getenv("PEBBLENOOK_COMMAND_TRACE"); path && *path) made->file = std::fopen(path, "a");
    return made;
  }();
  return *s;
}

thread_local std::optional<Running> current;
thread_local const char* current_label = nullptr;

}  // namespace

bool enabled() { return sink().file != nullptr; }

void write(std::string_view line) {
  Sink& s = sink();
  if (!s.file) return;
  // Held over the text, newline and flush together, so lines from several threads don't mix.
  std::lock_guard guard(s.mu);
  std::fwrite(line.data(), 1, line.size(), s.file);
  std::fputc('\n', s.file);
  std::fflush(s.file);
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

Running* running() { return current ? &*current : nullptr; }

void begin(Clock::time_point queued_at) {
  if (!enabled()) return;
  current = Running{queued_at, Clock::now(), {}};
}

void end() { current.reset(); }

// Adds up, since one command may take the lock repeatedly: waits of 2 ms and 3 ms give 5 ms.
void lock_waited(Clock::duration d) {
  if (current) current->lock_wait += d;
}

// Keeps the pointer, not a copy, so the name must outlive the label; string literals do.
Label::Label(const char* name) : outer_(current_label) { current_label = name; }

Label::~Label() { current_label = outer_; }

const char* label() { return current_label; }

void lock_held(Clock::duration d, bool window, std::chrono::nanoseconds cpu) {
  if (!enabled()) return;
  write(fmt::format("hold {} {:.2f} {} cpu {:.2f}", window ? "window" : "background", ms(d),
                    current_label ? current_label : "-", ms(cpu)));
}

// A running total, so a span is the difference of two readings on the same thread.
std::chrono::nanoseconds thread_cpu_time() {
  timespec now{};
  if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return {};
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace pebblenook::command_trace
