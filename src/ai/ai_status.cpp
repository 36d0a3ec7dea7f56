#include "ai/ai_status.h"

#include "core/shell.h"

namespace pebblenook::ai {

AiStatus ai_status_of(std::string state, uint64_t done, uint64_t total, std::string error) {
  return AiStatus{std::move(state), done, total, std::move(error), kEmbeddingModelSize};
}

nlohmann::ordered_json ai_status_json(const AiStatus& s) {
  nlohmann::ordered_json j;
  j["state"] = s.state;
  j["done"] = s.done;
  j["total"] = s.total;
  j["error"] = s.error;
  j["size"] = s.size;
  return j;
}

std::string serialize_ai_status(const AiStatus& s) {
  return ai_status_json(s).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<AiStatus> AiStatusRecord::last() const {
  std::lock_guard lock(mu_);
  return last_;
}

void AiStatusRecord::emit(Shell& shell, const AiStatus& status) {
  static const std::atomic<bool> never{false};
  emit_unless(shell, status, never);
}

void AiStatusRecord::emit_unless(Shell& shell, const AiStatus& status, const std::atomic<bool>& unless) {
  std::lock_guard order(order_mu_);
  if (unless.load()) return;
  {
    std::lock_guard lock(mu_);
    last_ = status;
  }
  try {
    shell.emit("ai-status", ai_status_json(status));
  } catch (...) {
    // An event that cannot go out changes nothing here: the status command still answers the record.
  }
}

}  // namespace pebblenook::ai
