#pragma once
// The status of search by meaning (the embedding model's download and the semantic index), kept
// process-wide, sent as the "ai-status" event and answered by ai_status.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "core/status_record.h"
#include "ai/model_files.h"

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

// The last status emitted, sent as "ai-status".
class AiStatusRecord : public StatusRecord<AiStatus, ai_status_json> {
 public:
  AiStatusRecord() : StatusRecord("ai-status") {}
};

}  // namespace pebblenook::ai
