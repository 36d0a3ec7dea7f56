#include "llm/local_engine.h"

#include <algorithm>
#include <system_error>

#include "ai/file_download.h"
#include "ai/semantic_search.h"
#include "ai/verified_files.h"
#include "core/files.h"
#include "llm/engine_archive.h"

namespace pebblenook::llm {

void download_llm(LocalEngine& engine, const std::function<void()>& on_ready) {
  const EngineSettings& settings = engine.settings();
  Status outcome;
  // Once more when a newer enable came after a turn-off during the run.
  do {
    outcome = [&]() -> Status {
      auto dir = engine.model_dir();
      if (!dir) return Error{dir.error()};
      const bool engine_missing = !engine.engine_program().has_value();
      const std::optional<ai::ModelFile> archive = engine_missing ? settings.engine_archive : std::nullopt;
      std::vector<ai::ModelFile> manifest = settings.manifest;
      if (archive) manifest.push_back(*archive);

      std::error_code ec;
      std::filesystem::create_directories(*dir, ec);
      if (ec) return make_error(ai::download_errors::file_error(ec.value()));
      // A file of the right size can hold other bytes: the model is run, and an archive unpacked
      // and run, only once found whole. A turn-off stops the reading.
      // Every file is read, whatever the stamp says: the user's "Turn on" or "Try again" finds a file
      // changed behind the stamp's back.
      auto unverified = ai::unverified_model_files(manifest, *dir, engine.cancel, ai::Stamp::ignored);
      if (!unverified) return Error{unverified.error()};
      std::vector<ai::ModelFile> missing = std::move(*unverified);
      if (archive &&
          std::any_of(missing.begin(), missing.end(), [&](const auto& e) { return e.file_name == archive->file_name; }))
        std::filesystem::remove(*dir / archive->file_name, ec);
      uint64_t total = 0;
      for (const auto& e : missing) total += e.size;
      engine.status.emit_unless(engine.shell(), engine.status_of("downloading", 0, total), engine.cancel);
      if (!missing.empty()) {
        auto fetched =
            ai::download_manifest(settings.limits, *dir, missing, engine.cancel, [&](uint64_t done, uint64_t all) {
              // Once turned off, a late progress report would show "downloading" again after "off".
              engine.status.emit_unless(engine.shell(), engine.status_of("downloading", done, all), engine.cancel);
            });
        if (!fetched) return fetched;
      }
      if (!engine_missing) return {};
      if (!archive) return make_error(engine_missing_text(*dir, settings.lookup));
      if (engine.cancel.load()) return make_error(ai::download_errors::kCancelled);
      std::filesystem::path runtime = *dir / "runtime";
      std::filesystem::create_directories(runtime, ec);
      if (ec) return make_error(ai::download_errors::file_error(ec.value()));
      if (auto unpacked = unpack_engine_archive(*dir / archive->file_name, runtime); !unpacked) return unpacked;
      std::filesystem::remove(*dir / archive->file_name, ec);
      // Turned off while unpacking: the folder was removed under the unpack, which may have put
      // some of the engine back.
      if (engine.cancel.load()) {
        ai::remove_model_dir(runtime);
        return make_error(ai::download_errors::kCancelled);
      }
      if (!engine_exe_path(*dir)) return make_error("The engine archive didn't contain llama-server.");
      return {};
    }();
  } while (engine.download_ends());
  // A disable that came while the last steps ran (the unpack) wins over their success.
  if (engine.cancel.load()) {
    engine.status.emit(engine.shell(), engine.status_of("off"));
  } else if (outcome) {
    engine.status.emit(engine.shell(), engine.status_of("ready"));
    if (on_ready) on_ready();
  } else {
    engine.status.emit(engine.shell(), engine.status_of("error", 0, 0, outcome.error()));
  }
}

}  // namespace pebblenook::llm
