#pragma once
// The one lock around the open library. Every command and job that reads or writes the library,
// its files or its index holds it for the duration of that work.
//
// The window comes first: while a command of the window waits for the lock, background holders
// (saves from the extension, the jobs) that come to it wait, so the window waits for at most the
// holder of the moment and never for a queue of background work. Window commands queued one after
// another keep background holders waiting between them too, for a short while at most, so a
// command that waits for background work can never hold the others up for good.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "library/library.h"

namespace pebblenook {

class AppState {
 public:
  explicit AppState(Library library) : library_(std::move(library)) {}

  // The held lock. On release, a transaction left open by the holder is rolled back, so the next
  // holder never inherits half of someone else's work.
  class Locked {
   public:
    explicit Locked(AppState& state) : state_(&state) { state.acquire(); }
    Locked(Locked&& other) noexcept : state_(other.state_) { other.state_ = nullptr; }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    ~Locked() {
      if (!state_) return;
      if (state_->library_.db.in_transaction()) state_->library_.db.exec("ROLLBACK");
      state_->release();
    }
    Library& library() { return state_->library_; }
    Library* operator->() { return &state_->library_; }
    Library& operator*() { return state_->library_; }

    // Puts next in place of the open library and hands back the one it replaces, so the caller
    // can close it after letting the lock go. A transaction the holder left open on the old
    // library is rolled back first.
    Library replace_library(Library next) {
      if (state_->library_.db.in_transaction()) state_->library_.db.exec("ROLLBACK");
      Library old = std::move(state_->library_);
      state_->library_ = std::move(next);
      return old;
    }

   private:
    AppState* state_;
  };

  Locked lock() { return Locked(*this); }

  // A window command was queued to run later / has started (see the note above).
  void window_command_queued();
  void window_command_started();

  // Threads waiting for the lock at this moment.
  int waiting();

  // Whether a window command waits for the lock at this moment: background work that can stop
  // between two of its pieces ends its hold there, so the window waits for one piece, not a hold.
  bool window_waits() const { return window_waiting_now_.load(std::memory_order_relaxed) > 0; }
  // Whether the window took the lock lately (within kWindowInUse): while it is being used,
  // background work takes shorter holds.
  static constexpr auto kWindowInUse = std::chrono::seconds(2);
  bool window_in_use() const;

  // Releases of the lock so far.
  uint64_t releases();
  // Waits until the lock has been released more than `seen` times, or until stop is true (after
  // interrupt_waits). Returns the count of releases.
  uint64_t wait_for_release(uint64_t seen, const std::atomic<bool>& stop);
  // Wakes the threads in wait_for_release to look at their stop flag.
  void interrupt_waits();

  // Reads `clock` (nanoseconds, on the holding thread) when the lock is taken and released and
  // keeps the longest hold; with a per-thread CPU clock this compares the work holders do under the
  // lock whatever else the machine is doing. Set before the lock is used by other threads.
  void measure_holds(std::function<int64_t()> clock);
  // The longest hold since measure_holds or the last call, and starts a new measure.
  int64_t take_longest_hold();

  // Marks the calling thread as doing the window's work for the guard's lifetime: its lock()
  // goes before background holders.
  class ServingWindow {
   public:
    ServingWindow();
    ~ServingWindow();
    ServingWindow(const ServingWindow&) = delete;
    ServingWindow& operator=(const ServingWindow&) = delete;

   private:
    bool outer_;
  };

  // Held for the whole of a switch to another library folder (open, remember, exchange), so two
  // switches cannot interleave and leave the remembered folder different from the open one.
  // Taken before the state lock, never while holding it.
  std::mutex& switch_mutex() { return switch_mu_; }

 private:
  void acquire();
  void release();

  std::mutex mu_;  // guards the fields below up to the library, never held while the library is in use
  std::condition_variable free_;
  bool held_ = false;                                    // not re-entrant: nothing that holds the lock takes it again
  int window_waiting_ = 0;                               // window threads waiting in acquire()
  std::atomic<int> window_waiting_now_{0};               // the same, read without the mutex
  std::atomic<int64_t> window_took_at_{INT64_MIN / 2};   // steady clock (ns) of the window's last acquire
  int waiting_ = 0;                                      // all threads waiting in acquire()
  int window_queued_ = 0;                                // window commands queued and not started
  std::chrono::steady_clock::time_point acquired_at_{};  // of the holder of the moment (traced)
  std::chrono::nanoseconds acquired_cpu_{};              // the holder's processor time then (traced)
  bool held_by_window_ = false;
  uint64_t releases_ = 0;
  std::function<int64_t()> hold_clock_;
  int64_t hold_started_ = 0;
  int64_t longest_hold_ = 0;
  Library library_;
  std::mutex switch_mu_;
};

}  // namespace pebblenook
