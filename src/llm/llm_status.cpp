/*
 * Builds a status record and turns one into ordered JSON; llm_status_of leaves the size, answering
 * and given-up fields at their defaults, and LocalEngine::status_of then sets all but the size.
 */
#include "llm/llm_status.h"

namespace pebblenook::llm {

LlmStatus llm_status_of(std::string state, uint64_t done, uint64_t total, std::string error, bool awake) {
  LlmStatus s;
  s.state = std::move(state);
  s.done = done;
  s.total = total;
  s.error = std::move(error);
  s.awake = awake;
  return s;
}

nlohmann::ordered_json llm_status_json(const LlmStatus& s) {
  nlohmann::ordered_json j;
  j["state"] = s.state;
  j["done"] = s.done;
  j["total"] = s.total;
  j["error"] = s.error;
  j["size"] = s.size;
  j["awake"] = s.awake;
  j["answering"] = s.answering;
  j["given_up"] = s.given_up;
  j["given_up_names"] = s.given_up_names;
  return j;
}

}  // namespace pebblenook::llm
