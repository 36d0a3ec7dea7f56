#pragma once
// A data folder with the vision model's files (sparse, at their exact sizes) and the fake engine
// installed as llama-server in its runtime folder, with the engine's waits shortened.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "llm/local_engine.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"

namespace pebblenook::llm::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Polls until `f` holds, for at most about ten seconds.
template <typename F>
bool eventually(F f) {
  for (int i = 0; i < 2500; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(4ms);
  }
  return false;
}

inline void make_sparse(const fs::path& path, uint64_t size) {
  fs::create_directories(path.parent_path());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ::close(fd);
}

// Copies the fake engine to `folder`/llama-server.
inline fs::path install_fake_engine(const fs::path& folder) {
  fs::create_directories(folder);
  fs::path exe = folder / "llama-server";
  fs::copy_file(PEBBLENOOK_FAKE_ENGINE, exe, fs::copy_options::overwrite_existing);
  fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  return exe;
}

inline bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

struct EngineFixture {
  pebblenook::testing::TempDir data;
  pebblenook::testing::FakeShell shell;
  fs::path model_dir = llm_model_dir(data.path());
  fs::path engine_dir = model_dir / "runtime" / "bin";
  EngineSettings settings;
  std::unique_ptr<LocalEngine> engine;

  explicit EngineFixture(bool with_model = true, bool with_engine = true) {
    settings.lookup = {};
    settings.probe_interval = 10ms;
    settings.idle_check = 5ms;
    settings.logical_processors = 6;
    settings.manifest = {};
    settings.engine_archive = std::nullopt;
    if (with_model) {
      make_sparse(model_dir / kModelFileName, kModelFileSize);
      make_sparse(model_dir / kProjectorFileName, kProjectorFileSize);
    }
    if (with_engine) install_fake_engine(engine_dir);
  }
  ~EngineFixture() {
    engine.reset();
    // Whatever a test left running of the fake engine goes too (only a process that still runs
    // the program in this fixture's folder: a number may have been handed on since).
    for (const auto& start : starts()) {
      pid_t pid = start["pid"];
      std::error_code ec;
      fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
      if (!ec && exe.parent_path() == engine_dir) ::kill(pid, SIGKILL);
    }
  }

  LocalEngine& make() {
    engine = std::make_unique<LocalEngine>(shell, data.str(), "", settings);
    return *engine;
  }

  void control(const nlohmann::json& c) const {
    std::ofstream(engine_dir / "control.json.tmp") << c.dump();
    fs::rename(engine_dir / "control.json.tmp", engine_dir / "control.json");
  }

  // The start records of the fake engine, oldest first.
  std::vector<nlohmann::json> starts() const {
    std::vector<std::pair<fs::file_time_type, nlohmann::json>> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(engine_dir, ec)) {
      std::string name = entry.path().filename().string();
      if (!name.starts_with("start-") || !name.ends_with(".json")) continue;
      std::ifstream in(entry.path());
      try {
        found.emplace_back(entry.last_write_time(), nlohmann::json::parse(in));
      } catch (...) {
      }
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<nlohmann::json> out;
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
  }

  // The chat requests the fake engine received.
  std::vector<nlohmann::json> requests() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(engine_dir / "requests.jsonl");
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }

  std::vector<nlohmann::ordered_json> statuses() const {
    std::vector<nlohmann::ordered_json> out;
    for (const auto& e : shell.events_named("llm-status")) out.push_back(e.payload);
    return out;
  }
};

}  // namespace pebblenook::llm::testing
