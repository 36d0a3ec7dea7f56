#pragma once
// The theme and mode the front end last reported (set_appearance), kept in memory for the
// browser extension, which matches its look to them. Both texts are empty until the first report.
#include <mutex>
#include <string>

namespace pebblenook {

struct Appearance {
  std::string theme;
  std::string mode;
};

class AppearanceState {
 public:
  Appearance get() const {
    std::lock_guard lock(mu_);
    return value_;
  }
  void set(Appearance value) {
    std::lock_guard lock(mu_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mu_;
  Appearance value_;
};

// The one record of the process.
inline AppearanceState& appearance_state() {
  static AppearanceState state;
  return state;
}

}  // namespace pebblenook
