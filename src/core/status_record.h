#pragma once
// A feature's status kept process-wide: the last one stored, answered by the feature's status
// command, and each one sent to the window as the feature's event.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/shell.h"

namespace pebblenook {

template <typename Record, nlohmann::ordered_json (*ToJson)(const Record&)>
class StatusRecord {
 public:
  explicit StatusRecord(std::string event) : event_(std::move(event)) {}

  // The last status emitted; empty until the first.
  std::optional<Record> last() const {
    std::lock_guard lock(mu_);
    return last_;
  }

  // Stores the status, then emits the event with it. Emits go out one at a time, in the order
  // they were stored.
  void emit(Shell& shell, const Record& status) {
    static const std::atomic<bool> never{false};
    emit_unless(shell, status, never);
  }

  // As emit, unless `unless` is set by the time this emit's turn comes. A progress report that
  // races a turn-off checks the flag here: the flag is set before "off" is emitted, so a report
  // either goes out before "off" or not at all.
  void emit_unless(Shell& shell, const Record& status, const std::atomic<bool>& unless) {
    std::lock_guard order(order_mu_);
    if (unless.load()) return;
    {
      std::lock_guard lock(mu_);
      last_ = status;
    }
    try {
      shell.emit(event_, ToJson(status));
    } catch (...) {
      // An event that cannot go out changes nothing here: the status command still answers the record.
    }
  }

 private:
  const std::string event_;
  mutable std::mutex mu_;
  std::mutex order_mu_;  // held across storing and emitting
  std::optional<Record> last_;
};

}  // namespace pebblenook
