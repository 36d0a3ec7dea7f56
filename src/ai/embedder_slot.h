#pragma once
// The one place the embedding model lives in the process. Everyone who embeds (the semantic index
// job, search queries) takes the slot's lock for the whole load and embedding, so they take turns;
// the model is loaded at the first use and unloaded by a watcher after 300 seconds without use.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace pebblenook::ai {

// A loaded model as the slot sees it.
class TextEmbedder {
 public:
  virtual ~TextEmbedder() = default;
  virtual Result<std::vector<float>> embed(std::string_view text) = 0;
};

// Time as the idle watcher sees it; tests drive it by hand.
struct SlotTiming {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::seconds)> sleep;
  static SlotTiming system();
};

class EmbedderSlot {
 public:
  using Loader = std::function<Result<std::unique_ptr<TextEmbedder>>()>;

  static constexpr std::chrono::seconds kCheckEvery{30};
  static constexpr std::chrono::seconds kIdleAfter{300};

  explicit EmbedderSlot(Loader loader, SlotTiming timing = SlotTiming::system());
  ~EmbedderSlot();
  EmbedderSlot(const EmbedderSlot&) = delete;
  EmbedderSlot& operator=(const EmbedderSlot&) = delete;

  // The model loaded (when it was not) without embedding anything.
  Status warm_up();
  // One text through the loaded model, loading it first when the slot is empty.
  Result<std::vector<float>> embed(std::string_view text);
  // Drops the model; the next use loads it again.
  void unload();
  bool loaded() const;

 private:
  struct Shared;
  Status fill_locked(std::unique_lock<std::mutex>& lock);
  std::shared_ptr<Shared> shared_;
};

}  // namespace pebblenook::ai
