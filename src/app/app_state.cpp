/*
 * Passes the one library lock between threads, window threads first. The lock is the flag held_,
 * not the mutex mu_, which is taken just briefly to change the counters, so threads can queue and
 * be counted while a holder works. acquire() sleeps on free_ until its turn and notes when the
 * hold began; release() clears the flag, counts the release and wakes the sleepers,
 * wait_for_release() among them.
 */
#include "app/app_state.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string_view>
#include <utility>

#include "app/command_trace.h"
#include "app/statement_watch.h"

namespace pebblenook {

namespace {

thread_local bool serving_window = false;

std::atomic<StatementObserver> statement_observer{nullptr};

// SQLite also reports statements run by triggers, as text starting with "--"; those are skipped.
int trace_statement(unsigned type, void*, void*, void* text) noexcept {
  const auto observer = statement_observer.load();
  const char* sql = static_cast<const char*>(text);
  if (type != SQLITE_TRACE_STMT || !observer || !sql || std::string_view(sql).starts_with("--")) return 0;
  observer(command_trace::label(), serving_window, sql);
  return 0;
}

// How long a background holder lets queued window commands go first before it takes its turn.
constexpr auto kYieldToQueuedWindow = std::chrono::milliseconds(100);

}  // namespace

// With nested guards just the outermost finds the flag unset, so an inner guard's end leaves the
// thread marked.
AppState::ServingWindow::ServingWindow() : outer_(!serving_window) { serving_window = true; }

AppState::ServingWindow::~ServingWindow() {
  if (outer_) serving_window = false;
}

void observe_lock_statements(StatementObserver observer) { statement_observer.store(observer); }

void AppState::window_command_queued() {
  std::lock_guard guard(mu_);
  ++window_queued_;
}

// The wake lets a background thread in its timed wait go on at once instead of sleeping out the
// 100 ms.
void AppState::window_command_started() {
  {
    std::lock_guard guard(mu_);
    --window_queued_;
  }
  free_.notify_all();
}

bool AppState::window_in_use() const {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return now - std::chrono::steady_clock::duration(window_took_at_.load(std::memory_order_relaxed)) < kWindowInUse;
}

int AppState::waiting() {
  std::lock_guard guard(mu_);
  return waiting_;
}

uint64_t AppState::releases() {
  std::lock_guard guard(mu_);
  return releases_;
}

// A release between reading `seen` and this call is not missed, as the counts already differ.
uint64_t AppState::wait_for_release(uint64_t seen, const std::atomic<bool>& stop) {
  std::unique_lock guard(mu_);
  free_.wait(guard, [&] { return releases_ != seen || stop.load(); });
  return releases_;
}

void AppState::interrupt_waits() {
  { std::lock_guard guard(mu_); }
  // Taking mu_ first means a waiter that just read stop as false is asleep by now and gets this
  // wake; stop must be set before the call.
  free_.notify_all();
}

void AppState::measure_holds(std::function<int64_t()> clock) {
  std::lock_guard guard(mu_);
  hold_clock_ = std::move(clock);
  longest_hold_ = 0;
}

int64_t AppState::take_longest_hold() {
  std::lock_guard guard(mu_);
  return std::exchange(longest_hold_, 0);
}

void AppState::acquire() {
  const auto asked_at = command_trace::Clock::now();
  std::unique_lock guard(mu_);
  ++waiting_;
  if (serving_window) {
    ++window_waiting_;
    window_waiting_now_.fetch_add(1, std::memory_order_relaxed);
    free_.wait(guard, [this] { return !held_; });
    --window_waiting_;
    window_waiting_now_.fetch_sub(1, std::memory_order_relaxed);
    window_took_at_.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
  } else {
    // Set once per acquire, so a run of queued commands cannot push the deadline on.
    const auto yield_until = std::chrono::steady_clock::now() + kYieldToQueuedWindow;
    for (;;) {
      if (held_ || window_waiting_ > 0) {
        free_.wait(guard);
      } else if (window_queued_ > 0 && std::chrono::steady_clock::now() < yield_until) {
        free_.wait_until(guard, yield_until);
      } else {
        break;
      }
    }
  }
  --waiting_;
  held_ = true;
  acquired_at_ = command_trace::Clock::now();
  if (command_trace::enabled()) acquired_cpu_ = command_trace::thread_cpu_time();
  if (hold_clock_) hold_started_ = hold_clock_();
  held_by_window_ = serving_window;
  // Set at each acquire, because replace_library may have brought in another connection.
  if (statement_observer.load() && library_.db.raw())
    sqlite3_trace_v2(library_.db.raw(), SQLITE_TRACE_STMT, trace_statement, nullptr);
  command_trace::lock_waited(acquired_at_ - asked_at);
}

void AppState::release() {
  command_trace::Clock::duration held{};
  std::chrono::nanoseconds cpu{};
  bool window = false;
  {
    // The figures are copied under mu_, since the next holder overwrites the fields.
    std::lock_guard guard(mu_);
    held_ = false;
    ++releases_;
    held = command_trace::Clock::now() - acquired_at_;
    if (command_trace::enabled()) cpu = command_trace::thread_cpu_time() - acquired_cpu_;
    if (hold_clock_) longest_hold_ = std::max(longest_hold_, hold_clock_() - hold_started_);
    window = held_by_window_;
  }
  command_trace::lock_held(held, window, cpu);
  free_.notify_all();
}

}  // namespace pebblenook
