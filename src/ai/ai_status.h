#pragma once
// The status of search by meaning (the embedding model's download and the semantic index), kept
// process-wide, sent as the "ai-status" event and answered by ai_status.
#include <cstdint>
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
  // Stores the status, then emits "ai-status" with it.
  void emit(Shell& shell, const AiStatus& status);

 private:
  mutable std::mutex mu_;
  std::optional<AiStatus> last_;
};

}  // namespace pebblenook::ai
