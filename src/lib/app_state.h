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
      if (state_ && lock_.owns_lock() && state_->library_.db.in_transaction())
        state_->library_.db.exec("ROLLBACK");
    }
    Library& library() { return state_->library_; }
    Library* operator->() { return &state_->library_; }
    Library& operator*() { return state_->library_; }

   private:
    AppState* state_;
    std::unique_lock<std::mutex> lock_;
  };

  Locked lock() { return Locked(*this); }

 private:
  std::mutex mu_;  // not re-entrant: nothing that holds it takes it again
  Library library_;
};

}  // namespace pebblenook
