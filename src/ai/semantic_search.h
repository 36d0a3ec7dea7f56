#pragma once
// The process-wide state of search by meaning: where the embedding model comes from and lives,
// the last status, the flags that keep one download at a time and stop work on request, and the
// slot that holds the loaded model.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <filesystem>
#include <memory>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "ai/ai_status.h"
#include "ai/embedder_slot.h"
#include "ai/model_files.h"
#include "core/result.h"
#include "search/semantic.h"
#include "web/http_stream.h"

namespace pebblenook {
class Shell;
}

namespace pebblenook::ai {

// Removes a model folder and everything in it, trying again for a while when that fails (a file
// still held open elsewhere); reports nothing: callers look at the files afterwards.
void remove_model_dir(const std::filesystem::path& folder,
                      const std::function<void(std::chrono::milliseconds)>& sleep = nullptr);

// Where the model is fetched from, how it is run and removed; tests point these at loopback
// servers and fixture models.
struct EmbeddingModelSource {
  std::vector<ModelFile> manifest = embedding_model_manifest(model_hub_origin());
  web::StreamLimits limits;
  std::string runtime_library;  // empty: beside the program
  EmbedderSlot::Loader loader;  // empty: the model in the model folder on ONNX Runtime
  std::function<void(const std::filesystem::path&)> remove_folder = [](const std::filesystem::path& f) {
    remove_model_dir(f);
  };
};

// The card's texts when the model cannot be used: its files are there but it cannot be loaded, a
// file's bytes are not the model's, a file is missing or cut short. Searches go on by their words
// alone meanwhile, and the card says so.
inline constexpr const char* kModelNotLoaded =
    "The model for search by meaning couldn't be loaded ({reason}). Choose Try again to check its files and fetch "
    "what is damaged; until then, searches use words alone.";
inline constexpr const char* kModelFilesDamaged =
    "The model files are damaged. Choose Try again to fetch what is damaged; until then, searches use words alone.";
inline constexpr const char* kModelFileMissing =
    "The model file {file} is missing. Choose Try again to fetch it; until then, searches use words alone.";
inline constexpr const char* kModelFileIncomplete =
    "The model file {file} is incomplete. Choose Try again to fetch it; until then, searches use words alone.";

class SemanticSearch {
 public:
  // `data_dir` empty: the data folder could not be resolved (every use reports `data_dir_error`).
  SemanticSearch(std::string data_dir, std::string data_dir_error = "", EmbeddingModelSource source = {},
                 SlotTiming timing = SlotTiming::system());
  ~SemanticSearch();  // cancels a download it started and waits for its thread

  // data folder / "models" / "embeddinggemma-300m-q4"; not created here.
  Result<std::filesystem::path> model_dir() const;
  // The manifest's files are all present with their sizes (no content read).
  bool model_ready() const;
  // While the feature is on (its folder is there) and no download runs: the card's text for a file
  // that is missing or of another size; nothing when the files are all there or the feature is off.
  std::optional<std::string> files_problem() const;
  // model_ready() for a search; when it is not, a card that said otherwise is told why (searches
  // meanwhile use words alone).
  bool ready_for_search();
  const EmbeddingModelSource& source() const { return source_; }

  AiStatusRecord status;
  std::atomic<bool> busy{false};    // a download of the model is under way
  std::atomic<bool> cancel{false};  // set by ai_disable; downloads and the index job stop on it
  EmbedderSlot slot;

  // Where a load that fails reports "error" (kModelNotLoaded, or kModelFilesDamaged): set once the
  // window can be told. Before, a failure reaches only the one who asked.
  void report_load_failures_to(Shell& shell) { report_to_.store(&shell); }

  // The three commands' work. ai_status: the last status, else "ready" or "off" from the files.
  AiStatus current_status() const;
  // ai_enable: starts the download on a thread of its own unless one runs; `start_index_job`
  // follows a successful download. The newest request wins: an enable that comes while a
  // download runs which a disable has cancelled has that download start over.
  void enable(Shell& shell, std::function<void()> start_index_job);
  // The end of a download run: false (and `busy` cleared) when it is over, true (and `cancel`
  // cleared) when an enable came after a disable and the run must start over.
  bool download_ends();
  // ai_disable: stops the work, unloads and removes the model, reports "off"; fails when the
  // files are still there.
  Status disable(Shell& shell);

 private:
  Result<std::unique_ptr<TextEmbedder>> load_model();

  std::mutex download_mu_;
  std::thread download_;
  std::mutex again_mu_;  // decides together with `busy` whether a run ends or starts over
  bool again_ = false;
  std::string data_dir_;
  std::string data_dir_error_;
  EmbeddingModelSource source_;
  std::atomic<Shell*> report_to_{nullptr};
};

// Fetches the model files that are missing, of another size, or whose bytes do not match their
// digest, reporting through the status; on success calls `start_index_job`. Runs on the thread
// that ai_enable starts, and clears `busy` before its last status.
void download_embedding_model(SemanticSearch& ai, Shell& shell, const std::function<void()>& start_index_job);

// The query side of search (search/semantic.h) on this model: ready when the files are present,
// embedding through the slot.
class SlotQueryEmbedder : public Embedder {
 public:
  explicit SlotQueryEmbedder(std::shared_ptr<SemanticSearch> ai) : ai_(std::move(ai)) {}
  bool ready() override { return ai_->ready_for_search(); }
  Result<std::vector<float>> embed(std::string_view text) override { return ai_->slot.embed(text); }

 private:
  std::shared_ptr<SemanticSearch> ai_;
};

}  // namespace pebblenook::ai
