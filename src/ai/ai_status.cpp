/*
 * Builds status values with the model's fixed size filled in and turns them into JSON.
 */
#include "ai/ai_status.h"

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

// Writes one compact line; invalid UTF-8, possible in an error text, becomes the replacement
// character instead of throwing.
std::string serialize_ai_status(const AiStatus& s) {
  return ai_status_json(s).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace pebblenook::ai
