#include "llm/llm_status.h"

#include "core/shell.h"

namespace pebblenook::llm {

LlmStatus llm_status_of(std::string state, uint64_t done, uint64_t total, std::string error, bool awake) {
  return LlmStatus{std::move(state), done, total, std::move(error), kVisionDownloadSize, awake};
}

nlohmann::ordered_json llm_status_json(const LlmStatus& s) {
  nlohmann::ordered_json j;
  j["state"] = s.state;
  j["done"] = s.done;
  j["total"] = s.total;
  j["error"] = s.error;
  j["size"] = s.size;
  j["awake"] = s.awake;
  return j;
}

std::optional<LlmStatus> LlmStatusRecord::last() const {
  std::lock_guard lock(mu_);
  return last_;
}

void LlmStatusRecord::emit(Shell& shell, const LlmStatus& status) {
  static const std::atomic<bool> never{false};
  emit_unless(shell, status, never);
}

void LlmStatusRecord::emit_unless(Shell& shell, const LlmStatus& status, const std::atomic<bool>& unless) {
  std::lock_guard order(order_mu_);
  if (unless.load()) return;
  {
    std::lock_guard lock(mu_);
    last_ = status;
  }
  try {
    shell.emit("llm-status", llm_status_json(status));
  } catch (...) {
    // An event that cannot go out changes nothing here: the status command still answers the record.
  }
}

}  // namespace pebblenook::llm
