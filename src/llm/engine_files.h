#pragma once
// Where the vision model and its engine live, what the download fetches, and how the engine
// program (llama-server) is found: in the model folder's "runtime" folder, else at the path in
// BRIGHTFOLD_LLAMA_SERVER, else on PATH.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/model_files.h"

namespace pebblenook::llm {

inline constexpr const char* kVisionModelName = "qwen3-vl-2b-q4";
inline constexpr const char* kModelFileName = "Qwen3VL-2B-Instruct-Q4_K_M.gguf";
inline constexpr uint64_t kModelFileSize = 1'107'409'952;
inline constexpr const char* kProjectorFileName = "mmproj-Qwen3VL-2B-Instruct-Q8_0.gguf";
inline constexpr uint64_t kProjectorFileSize = 445'053'216;
// Both model files and the engine archive together: the "size" of every status.
inline constexpr uint64_t kVisionDownloadSize = 1'571'830'430;
inline constexpr const char* kEngineProgramName = "llama-server";
inline constexpr const char* kEngineLogName = "engine.log";

// The two model files at the pinned revision of the hub at `origin`.
std::vector<ai::ModelFile> vision_model_manifest(std::string_view origin);
// The engine archive this build pins, if any (name, size and digest are build settings; a
// build without them expects the user to provide the engine).
std::optional<ai::ModelFile> pinned_engine_archive();

// data folder / "models" / "qwen3-vl-2b-q4"; not created here.
std::filesystem::path llm_model_dir(const std::filesystem::path& data_dir);

// An executable file named exactly "llama-server" in `model_dir`/runtime or in a folder up to
// three levels below it, depth first.
std::optional<std::filesystem::path> engine_exe_path(const std::filesystem::path& model_dir);

// Where else the engine may be: the value of BRIGHTFOLD_LLAMA_SERVER and the PATH list.
struct EngineLookup {
  std::optional<std::string> explicit_path;
  std::string search_path;
  static EngineLookup from_environment();
};

// engine_exe_path, then the explicit path when it is a full one, then the absolute folders of the
// PATH list.
std::optional<std::filesystem::path> find_engine(const std::filesystem::path& model_dir, const EngineLookup& lookup);

// What the user reads when no engine can be found: when BRIGHTFOLD_LLAMA_SERVER is set, what is
// wrong with the path it names (not a full path, not found, not executable), else where to put one.
std::string engine_missing_text(const std::filesystem::path& model_dir, const EngineLookup& lookup = {});

// Both model files are present at their exact sizes (no content read).
bool model_files_present(const std::filesystem::path& model_dir);

}  // namespace pebblenook::llm
