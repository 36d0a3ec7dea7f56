#pragma once
// The status of search by meaning (the embedding model's download and the semantic index), kept
// process-wide, sent as the "ai-status" event and answered by ai_status.
#include <cstdint>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/model_files.h"

namespace pebblenook {
class Shell;
}

namespace pebblenook::ai {

struct AiStatus {
  std::string state;  // "off", "downloading", "indexing", "ready" or "error"
  uint64_t done = 0;
  uint64_t total = 0;
  std::string error;
  uint64_t size = kEmbeddingModelSize;

  bool operator==(const AiStatus&) const = default;
};

AiStatus ai_status_of(std::string state, uint64_t done = 0, uint64_t total = 0, std::string error = "");

// {"state","done","total","error","size"} in that order.
nlohmann::ordered_json ai_status_json(const AiStatus& status);
std::string serialize_ai_status(const AiStatus& status);

// The last status emitted; empty until the first.
class AiStatusRecord {
 public:
  std::optional<AiStatus> last() const;
  // Stores the status, then emits "ai-status" with it. Emits go out one at a time, in the order
  // they were stored.
  void emit(Shell& shell, const AiStatus& status);
  // As emit, unless `unless` is set by the time this emit's turn comes. A progress report that
  // races a turn-off checks the flag here: the flag is set before "off" is emitted, so a report
  // either goes out before "off" or not at all.
  void emit_unless(Shell& shell, const AiStatus& status, const std::atomic<bool>& unless);

 private:
  mutable std::mutex mu_;
  std::mutex order_mu_;  // held across storing and emitting
  std::optional<AiStatus> last_;
};

}  // namespace pebblenook::ai
