#pragma once
// How long a background job keeps the library lock: its work under the lock is cut into holds that
// end once this much time has gone by (the row or write under way is finished first), so the
// window and the saves wait for a short hold at most, whatever the size of the library. While the
// window is being used the holds are shorter, and a hold that can stop between two pieces of its
// work stops as soon as a window command waits for the lock.
#include <chrono>

#include "app/app_state.h"

namespace pebblenook {

inline constexpr auto kJobHoldBudget = std::chrono::milliseconds(20);
inline constexpr auto kWindowInUseHoldBudget = std::chrono::milliseconds(8);

// The length a hold begun now aims at.
inline std::chrono::milliseconds hold_budget(const AppState& state) {
  return state.window_in_use() ? kWindowInUseHoldBudget : kJobHoldBudget;
}

// Started when a hold begins: spent() once the hold has had its time, or a window command waits.
class HoldBudget {
 public:
  explicit HoldBudget(const AppState& state)
      : state_(&state), until_(std::chrono::steady_clock::now() + hold_budget(state)) {}
  bool spent() const { return state_->window_waits() || std::chrono::steady_clock::now() >= until_; }

 private:
  const AppState* state_;
  std::chrono::steady_clock::time_point until_;
};

}  // namespace pebblenook
