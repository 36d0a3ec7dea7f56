#pragma once
// The status of image descriptions and summaries (the vision model's download, the picture job
// and whether the engine runs), kept process-wide, sent as the "llm-status" event and answered by
// llm_status.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/status_record.h"
#include "llm/engine_files.h"

namespace pebblenook::llm {

struct LlmStatus {
  std::string state;  // "off", "downloading", "ready", "working" or "error"
  uint64_t done = 0;
  uint64_t total = 0;
  std::string error;
  uint64_t size = kVisionDownloadSize;
  bool awake = false;      // an engine process ran when the record was made
  bool answering = false;  // ... and a request to it was under way
  // Pictures without a description that runs no longer ask for (each failed in two runs, or cannot
  // be shown), and the names of the first few of them: the user's "Try again" gives them another chance.
  uint64_t given_up = 0;
  std::vector<std::string> given_up_names;

  bool operator==(const LlmStatus&) const = default;
};

LlmStatus llm_status_of(std::string state, uint64_t done = 0, uint64_t total = 0, std::string error = "",
                        bool awake = false);

// {"state","done","total","error","size","awake","answering","given_up","given_up_names"} in that order.
nlohmann::ordered_json llm_status_json(const LlmStatus& status);

// The last status emitted, sent as "llm-status".
class LlmStatusRecord : public StatusRecord<LlmStatus, llm_status_json> {
 public:
  LlmStatusRecord() : StatusRecord("llm-status") {}
};

}  // namespace pebblenook::llm
