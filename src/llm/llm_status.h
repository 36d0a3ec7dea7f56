#pragma once
// The status of image descriptions and summaries (the vision model's download, the picture job
// and whether the engine runs), kept process-wide, sent as the "llm-status" event and answered by
// llm_status.
#include <cstdint>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "llm/engine_files.h"

namespace pebblenook {
class Shell;
}

namespace pebblenook::llm {

struct LlmStatus {
  std::string state;  // "off", "downloading", "ready", "working" or "error"
  uint64_t done = 0;
  uint64_t total = 0;
  std::string error;
  uint64_t size = kVisionDownloadSize;
  bool awake = false;  // an engine process ran when the record was made

  bool operator==(const LlmStatus&) const = default;
};

LlmStatus llm_status_of(std::string state, uint64_t done = 0, uint64_t total = 0, std::string error = "",
                        bool awake = false);

// {"state","done","total","error","size","awake"} in that order.
nlohmann::ordered_json llm_status_json(const LlmStatus& status);

// The last status emitted; empty until the first.
class LlmStatusRecord {
 public:
  std::optional<LlmStatus> last() const;
  // Stores the status, then emits "llm-status" with it. Emits go out one at a time, in the order
  // they were stored.
  void emit(Shell& shell, const LlmStatus& status);
  // As emit, unless `unless` is set by the time this emit's turn comes. A progress report that
  // races a turn-off checks the flag here: the flag is set before "off" is emitted, so a report
  // either goes out before "off" or not at all.
  void emit_unless(Shell& shell, const LlmStatus& status, const std::atomic<bool>& unless);

 private:
  mutable std::mutex mu_;
  std::mutex order_mu_;  // held across storing and emitting
  std::optional<LlmStatus> last_;
};

}  // namespace pebblenook::llm
