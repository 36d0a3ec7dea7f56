#include "app/app_state.h"

namespace pebblenook {

namespace {

thread_local bool serving_window = false;

}  // namespace

AppState::ServingWindow::ServingWindow() : outer_(!serving_window) { serving_window = true; }

AppState::ServingWindow::~ServingWindow() {
  if (outer_) serving_window = false;
}

int AppState::waiting() {
  std::lock_guard guard(mu_);
  return waiting_;
}

void AppState::acquire() {
  std::unique_lock guard(mu_);
  ++waiting_;
  if (serving_window) {
    ++window_waiting_;
    free_.wait(guard, [this] { return !held_; });
    --window_waiting_;
  } else {
    free_.wait(guard, [this] { return !held_ && window_waiting_ == 0; });
  }
  --waiting_;
  held_ = true;
}

void AppState::release() {
  {
    std::lock_guard guard(mu_);
    held_ = false;
  }
  free_.notify_all();
}

}  // namespace pebblenook
