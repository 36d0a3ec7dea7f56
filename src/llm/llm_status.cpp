#include "llm/llm_status.h"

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

}  // namespace pebblenook::llm
