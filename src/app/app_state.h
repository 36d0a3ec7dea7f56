#pragma once
// The one lock around the open library. Every command and job that reads or writes the library,
// its files or its index holds it for the duration of that work.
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
    explicit Locked(AppState& state) : state_(&state), lock_(state.mu_) {}
    Locked(Locked&&) = default;
    ~Locked() {
      if (state_ && lock_.owns_lock() && state_->library_.db.in_transaction()) state_->library_.db.exec("ROLLBACK");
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
    std::unique_lock<std::mutex> lock_;
  };

  Locked lock() { return Locked(*this); }

  // Held for the whole of a switch to another library folder (open, remember, exchange), so two
  // switches cannot interleave and leave the remembered folder different from the open one.
  // Taken before the state lock, never while holding it.
  std::mutex& switch_mutex() { return switch_mu_; }

 private:
  std::mutex mu_;  // not re-entrant: nothing that holds it takes it again
  Library library_;
  std::mutex switch_mu_;
};

}  // namespace pebblenook
