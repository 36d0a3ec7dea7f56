#pragma once
// Where a window command's time goes, for finding what makes the window slow under load: with
// PEBBLENOOK_COMMAND_TRACE naming a file, each window command appends one line there (time queued
// behind the window's earlier commands, time waiting for the library lock, run time, time until
// the main thread sent the answer), and each hold of the library lock appends its length. Without
// the variable nothing is measured or written.
#include <chrono>
#include <string_view>

namespace pebblenook::command_trace {

using Clock = std::chrono::steady_clock;

bool enabled();

// Appends one line (a newline is added).
void write(std::string_view line);

double ms(Clock::duration d);

// The window command running on this thread: set by the dispatcher around the handler.
struct Running {
  Clock::time_point queued_at{};
  Clock::time_point started_at{};
  Clock::duration lock_wait{};
};
Running* running();  // null when this thread runs no traced command
void begin(Clock::time_point queued_at);
void end();

// Names what this thread does, for the lock holds it makes meanwhile (the innermost name wins).
class Label {
 public:
  explicit Label(const char* name);
  ~Label();
  Label(const Label&) = delete;
  Label& operator=(const Label&) = delete;

 private:
  const char* outer_;
};

// The innermost Label of this thread, or null.
const char* label();

// Called by the library lock: time this thread waited for it / held it. A hold is written with the
// processor time the holder's thread used meanwhile: a hold much longer than that waited for the
// processor or the disk rather than working.
void lock_waited(Clock::duration d);
void lock_held(Clock::duration d, bool window, std::chrono::nanoseconds cpu);

// The processor time this thread has used so far.
std::chrono::nanoseconds thread_cpu_time();

}  // namespace pebblenook::command_trace
