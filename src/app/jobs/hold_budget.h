#pragma once
// How long a background job keeps the library lock: its work under the lock is cut into holds that
// end once this much time has gone by (the row or write under way is finished first), so the
// window and the saves wait for a short hold at most, whatever the size of the library.
#include <chrono>

namespace pebblenook {

inline constexpr auto kJobHoldBudget = std::chrono::milliseconds(20);

// Started when a hold begins: spent() once the hold has had its time.
class HoldBudget {
 public:
  HoldBudget() : until_(std::chrono::steady_clock::now() + kJobHoldBudget) {}
  bool spent() const { return std::chrono::steady_clock::now() >= until_; }

 private:
  std::chrono::steady_clock::time_point until_;
};

}  // namespace pebblenook
