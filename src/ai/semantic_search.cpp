#include "ai/semantic_search.h"

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "ai/embedding_model.h"
#include "ai/file_download.h"
#include "ai/onnx_api.h"
#include "ai/verified_files.h"
#include "core/files.h"

namespace pebblenook::ai {
namespace {

class LoadedModel : public TextEmbedder {
 public:
  explicit LoadedModel(std::unique_ptr<EmbeddingModel> model) : model_(std::move(model)) {}
  Result<std::vector<float>> embed(std::string_view text) override { return model_->embed(text); }

 private:
  std::unique_ptr<EmbeddingModel> model_;
};

}  // namespace

SemanticSearch::SemanticSearch(std::string data_dir, std::string data_dir_error, EmbeddingModelSource source,
                               SlotTiming timing)
    : slot([this] { return load_model(); }, std::move(timing)),
      data_dir_(std::move(data_dir)),
      data_dir_error_(std::move(data_dir_error)),
      source_(std::move(source)) {}

Result<std::unique_ptr<TextEmbedder>> SemanticSearch::load_model() {
  auto loaded = [&]() -> Result<std::unique_ptr<TextEmbedder>> {
    if (source_.loader) return source_.loader();
    auto dir = model_dir();
    if (!dir) return Error{dir.error()};
    // Read only once whole: a file of the right size may hold anything.
    if (auto whole = verify_model_files(source_.manifest, *dir, cancel); !whole) return Error{whole.error()};
    std::string runtime =
        source_.runtime_library.empty() ? ort::Runtime::default_library_path() : source_.runtime_library;
    auto model = EmbeddingModel::load(*dir, runtime);
    if (!model) return Error{model.error()};
    return std::unique_ptr<TextEmbedder>(new LoadedModel(std::move(*model)));
  }();
  if (loaded || cancel.load()) return loaded;
  // Whoever needed the model (a search, related items, the index job), the card says it cannot be
  // used, in words the user can act on; searches meanwhile go on by their words alone.
  std::string text = loaded.error() == kDamagedModelFiles
                         ? std::string(kModelFilesDamaged)
                         : fmt::format(kModelNotLoaded, fmt::arg("reason", loaded.error()));
  if (Shell* shell = report_to_.load()) status.emit_unless(*shell, ai_status_of("error", 0, 0, text), cancel);
  return make_error(std::move(text));
}

SemanticSearch::~SemanticSearch() {
  {
    std::lock_guard again(again_mu_);
    again_ = false;
    cancel.store(true);  // a download ends at its next read
  }
  std::lock_guard lock(download_mu_);
  if (download_.joinable()) download_.join();
}

Result<std::filesystem::path> SemanticSearch::model_dir() const {
  if (data_dir_.empty()) return make_error(data_dir_error_.empty() ? "no data folder" : data_dir_error_);
  return std::filesystem::path(data_dir_) / "models" / kEmbeddingModelName;
}

bool SemanticSearch::model_ready() const {
  auto dir = model_dir();
  return dir && missing_model_files(source_.manifest, *dir).empty();
}

std::optional<std::string> SemanticSearch::files_problem() const {
  auto dir = model_dir();
  std::error_code ec;
  // Turning the feature off removes the folder; a download fills it.
  if (!dir || !std::filesystem::is_directory(*dir, ec) || busy.load()) return std::nullopt;
  auto missing = missing_model_files(source_.manifest, *dir);
  if (missing.empty()) return std::nullopt;
  const ModelFile& first = missing.front();
  const auto size = std::filesystem::file_size(*dir / first.file_name, ec);
  if (ec) return fmt::format(kModelFileMissing, fmt::arg("file", first.file_name));
  if (size < first.size) return fmt::format(kModelFileIncomplete, fmt::arg("file", first.file_name));
  return std::string(kModelFilesDamaged);
}

bool SemanticSearch::ready_for_search() {
  if (model_ready()) return true;
  if (auto problem = files_problem()) {
    auto last = status.last();
    Shell* shell = report_to_.load();
    if (shell && (!last || last->state != "error" || last->error != *problem))
      status.emit_unless(*shell, ai_status_of("error", 0, 0, *problem), cancel);
  }
  return false;
}

void download_embedding_model(SemanticSearch& ai, Shell& shell, const std::function<void()>& start_index_job) {
  Status outcome;
  // Once more when a newer enable came after a turn-off during the run.
  do {
    outcome = [&]() -> Status {
      auto dir = ai.model_dir();
      if (!dir) return Error{dir.error()};
      std::error_code ec;
      std::filesystem::create_directories(*dir, ec);
      if (ec) return make_error(download_errors::file_error(ec.value()));
      // A file of the right size can still hold other bytes (a broken earlier copy): those are
      // fetched again too, so "Try again" repairs them.
      // Every file is read, whatever the stamp says: "Try again" after a model that would not load
      // finds a file changed behind the stamp's back.
      auto unverified = unverified_model_files(ai.source().manifest, *dir, ai.cancel, Stamp::ignored);
      if (!unverified) return Error{unverified.error()};
      std::vector<ModelFile> wanted = std::move(*unverified);
      uint64_t total = 0;
      for (const auto& e : wanted) total += e.size;
      ai.status.emit_unless(shell, ai_status_of("downloading", 0, total), ai.cancel);
      if (wanted.empty()) return {};
      return download_manifest(ai.source().limits, *dir, wanted, ai.cancel, [&](uint64_t done, uint64_t all) {
        // Once turned off, a late progress report would show "downloading" again after "off".
        ai.status.emit_unless(shell, ai_status_of("downloading", done, all), ai.cancel);
      });
    }();
  } while (ai.download_ends());
  if (outcome) {
    ai.slot.unload();  // the next use loads the files as they are now
    start_index_job();
  } else if (ai.cancel.load()) {
    ai.status.emit(shell, ai_status_of("off"));
  } else {
    ai.status.emit(shell, ai_status_of("error", 0, 0, outcome.error()));
  }
}

}  // namespace pebblenook::ai

namespace pebblenook::ai {

void remove_model_dir(const std::filesystem::path& folder,
                      const std::function<void(std::chrono::milliseconds)>& sleep) {
  constexpr int kAttempts = 20;
  constexpr std::chrono::milliseconds kWait{150};
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (!ec || ec == std::errc::no_such_file_or_directory) return;
    if (sleep)
      sleep(kWait);
    else
      std::this_thread::sleep_for(kWait);
  }
}

AiStatus SemanticSearch::current_status() const {
  auto last = status.last();
  // A file that went missing or was cut short is no "Off" and no "On": the card says what is wrong
  // and offers Try again.
  if (!last || last->state == "ready" || last->state == "indexing")
    if (auto problem = files_problem()) return ai_status_of("error", 0, 0, *problem);
  if (last) return *last;
  return ai_status_of(model_ready() ? "ready" : "off");
}

bool SemanticSearch::download_ends() {
  std::lock_guard lock(again_mu_);
  if (again_) {
    again_ = false;
    cancel.store(false);
    return true;
  }
  busy.store(false);
  return false;
}

void SemanticSearch::enable(Shell& shell, std::function<void()> start_index_job) {
  {
    std::lock_guard again(again_mu_);
    if (busy.load()) {
      // A download is under way and keeps going; one that a turn-off has stopped starts over.
      if (cancel.load()) again_ = true;
      return;
    }
    busy.store(true);
    cancel.store(false);
  }
  std::lock_guard lock(download_mu_);
  if (download_.joinable()) download_.join();  // the last one has cleared busy: it is ending
  try {
    download_ = std::thread(
        [this, &shell, start = std::move(start_index_job)] { download_embedding_model(*this, shell, start); });
  } catch (const std::system_error&) {
    busy.store(false);
    status.emit(shell, ai_status_of("error", 0, 0, "The download couldn't start."));
  }
}

Status SemanticSearch::disable(Shell& shell) {
  {
    std::lock_guard again(again_mu_);
    again_ = false;
    cancel.store(true);
  }
  slot.unload();
  auto dir = model_dir();
  if (!dir) return Error{dir.error()};
  source_.remove_folder(*dir);
  status.emit(shell, ai_status_of("off"));
  if (model_ready())
    return make_error(fmt::format("The model files couldn't be removed. You can delete {folder} yourself.",
                                  fmt::arg("folder", dir->string())));
  return {};
}

}  // namespace pebblenook::ai
