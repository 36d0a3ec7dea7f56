/*
 * Builds the list of files to download and looks on disk for an engine program that can be run. A
 * failed search answers nothing rather than an error; engine_missing_text then takes the same
 * EngineLookup and works out the sentence for the user. No result is kept between calls, so each
 * one sees the disk as it is at that moment, and a program found may be gone by the time it is
 * started.
 */
#include "llm/engine_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#ifndef PEBBLENOOK_ENGINE_ARCHIVE_BASE
#define PEBBLENOOK_ENGINE_ARCHIVE_BASE ""
#endif
#ifndef PEBBLENOOK_ENGINE_ARCHIVE_NAME
#define PEBBLENOOK_ENGINE_ARCHIVE_NAME ""
#endif
#ifndef PEBBLENOOK_ENGINE_ARCHIVE_SIZE
#define PEBBLENOOK_ENGINE_ARCHIVE_SIZE ""
#endif
#ifndef PEBBLENOOK_ENGINE_ARCHIVE_SHA256
#define PEBBLENOOK_ENGINE_ARCHIVE_SHA256 ""
#endif

namespace pebblenook::llm {
namespace {

// stat follows symbolic links, so a link to a program counts. The regular file test is needed
// because a folder usually passes X_OK too, where it means permission to enter.
bool is_executable_file(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

// The revision is part of the address, so the sizes and digests listed here belong to exactly that
// revision; changing one means changing all of them together.
std::vector<ai::ModelFile> vision_model_manifest(std::string_view origin) {
  std::string base =
      std::string(origin) + "/Qwen/Qwen3-VL-2B-Instruct-GGUF/resolve/52d6c8ffea26cc873ac5ad116f8631268d7eb503/";
  return {
      ai::model_file(base, kModelFileName, kModelFileSize,
                     "089d75c52f4b7ffc56ba998ffc50aae89fcafc755f9e7208aacca281dca6c2ae"),
      ai::model_file(base, kProjectorFileName, kProjectorFileSize,
                     "f9a68fabba69c3b81e153367b2c7521030b0fa8bb0de400c9599c8e6725f9c82"),
  };
}

std::optional<ai::ModelFile> pinned_engine_archive() {
  std::string_view name = PEBBLENOOK_ENGINE_ARCHIVE_NAME;
  std::string_view size = PEBBLENOOK_ENGINE_ARCHIVE_SIZE;
  std::string_view digest = PEBBLENOOK_ENGINE_ARCHIVE_SHA256;
  // A partly configured build counts as one that pins no archive. Of the digest only the length is
  // checked here: SHA-256 written in hexadecimal takes 64 characters.
  if (name.empty() || size.empty() || digest.size() != 64) return std::nullopt;
  // strtoull needs a terminated string, hence the copy. Text that doesn't start with a number
  // gives 0, which the next line turns into no archive.
  uint64_t bytes = std::strtoull(std::string(size).c_str(), nullptr, 10);
  if (bytes == 0) return std::nullopt;
  return ai::model_file(PEBBLENOOK_ENGINE_ARCHIVE_BASE, name, bytes, digest);
}

std::filesystem::path llm_model_dir(const std::filesystem::path& data_dir) {
  return data_dir / "models" / kVisionModelName;
}

std::optional<std::filesystem::path> engine_exe_path(const std::filesystem::path& model_dir) {
  struct Pending {
    std::filesystem::path folder;
    int depth;
  };
  // Folders still to be searched wait on this stack while the current one is read to its end, so a
  // program directly in a folder wins over one in its subfolders.
  std::vector<Pending> stack{{model_dir / "runtime", 0}};
  while (!stack.empty()) {
    Pending current = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    std::filesystem::directory_iterator it(current.folder, ec), end;
    if (ec) {
      // Without a readable runtime folder there is nothing to search; an unreadable folder further
      // down is only skipped.
      if (current.depth == 0) return std::nullopt;
      continue;
    }
    for (; it != end; it.increment(ec)) {
      if (ec) break;
      const auto& entry = *it;
      std::error_code kind_ec;
      // With runtime at depth 0, runtime/a/b/c is depth 3 and still searched, but a folder inside
      // it is not. is_directory follows links, so this limit also ends a loop of linked folders.
      if (current.depth <= 2 && entry.is_directory(kind_ec)) {
        stack.push_back({entry.path(), current.depth + 1});
        continue;
      }
      if (entry.path().filename() == kEngineProgramName && is_executable_file(entry.path())) return entry.path();
    }
  }
  return std::nullopt;
}

EngineLookup EngineLookup::from_environment() {
  EngineLookup lookup;
  // A variable that is set but empty counts as not set, so engine_missing_text doesn't complain
  // about a path nobody gave.
  if (const char* v = std::getenv("BRIGHTFOLD_LLAMA_SERVER"); v && *v) lookup.explicit_path = v;
  if (const char* v = std::getenv("PATH")) lookup.search_path = v;
  return lookup;
}

// An explicit path that can't be used is no error here: the search goes on to the PATH list, and
// the path is only explained when that finds nothing either.
std::optional<std::filesystem::path> find_engine(const std::filesystem::path& model_dir, const EngineLookup& lookup) {
  if (auto found = engine_exe_path(model_dir)) return found;
  // Only a full path: a relative one would name whatever lies where the program happens to run.
  if (lookup.explicit_path && lookup.explicit_path->starts_with('/') && is_executable_file(*lookup.explicit_path))
    return std::filesystem::path(*lookup.explicit_path);
  std::string_view rest = lookup.search_path;
  while (!rest.empty()) {
    size_t colon = rest.find(':');
    // For "/usr/bin::tools" the folders are "/usr/bin", an empty one and "tools", of which only
    // the first is tried. Without a colon substr takes all that is left.
    std::string_view folder = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    // An empty or relative entry would mean whatever folder the program happens to run in.
    if (folder.empty() || folder.front() != '/') continue;
    std::filesystem::path candidate = std::filesystem::path(folder) / kEngineProgramName;
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::string engine_missing_text(const std::filesystem::path& model_dir, const EngineLookup& lookup) {
  // The checks run from the form of the path to its permissions, so the user reads the first thing
  // to put right. A path that passes them all falls through to the general text.
  if (lookup.explicit_path) {
    const std::string& path = *lookup.explicit_path;
    if (!path.starts_with('/'))
      return fmt::format("BRIGHTFOLD_LLAMA_SERVER must be the full path of llama-server, not {path}.",
                         fmt::arg("path", path));
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
      return fmt::format("BRIGHTFOLD_LLAMA_SERVER names {path}, which was not found.", fmt::arg("path", path));
    if (!S_ISREG(st.st_mode))
      return fmt::format("BRIGHTFOLD_LLAMA_SERVER names {path}, which is not a program file.", fmt::arg("path", path));
    if (!is_executable_file(path))
      return fmt::format("BRIGHTFOLD_LLAMA_SERVER names {path}, which is not executable (chmod +x).",
                         fmt::arg("path", path));
  }
  return fmt::format(
      "The engine (llama-server from llama.cpp) wasn't found. Install llama.cpp and put llama-server in {folder}, set "
      "BRIGHTFOLD_LLAMA_SERVER to its path, or put it on PATH.",
      fmt::arg("folder", (model_dir / "runtime").string()));
}

bool model_files_present(const std::filesystem::path& model_dir) {
  // The origin only shapes the download addresses; the names and sizes compared here don't depend
  // on it.
  return ai::missing_model_files(vision_model_manifest(""), model_dir).empty();
}

}  // namespace pebblenook::llm
