// Run as the first process of a PID namespace of its own (unshare --pid --fork --mount-proc), where
// numbers can be handed out at will: a program (engine_holder) starts the engine, is killed with
// SIGKILL, and the next start's clean-up runs. Prints one JSON line.
//
//   leftovers_in_namespace HOLDER DATA reuse     the engine's number goes to a stranger: the leader
//                                                of a group of its own running ENGINE_DIR/sleep
//   leftovers_in_namespace HOLDER DATA leftover  the engine started a child (control.json says so),
//                                                which outlives it
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "llm/engine_files.h"
#include "llm/local_engine.h"
#include "support/fake_shell.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

int fail(const std::string& why) {
  std::printf("%s\n", nlohmann::json{{"failed", why}}.dump().c_str());
  return 1;
}

// The engine's number, from the start record the fake engine writes beside itself.
pid_t engine_pid(const fs::path& engine_dir) {
  for (const auto& entry : fs::directory_iterator(engine_dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("start-") && name.ends_with(".json")) return std::stoi(name.substr(6));
  }
  return -1;
}

bool wait_for(const auto& holds) {
  for (int i = 0; i < 10'000; ++i) {
    if (holds()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string holder = argv[1], data = argv[2], mode = argv[3];
  if (::getpid() != 1) return fail("not the first process of a PID namespace");
  const fs::path engine_dir = pebblenook::llm::llm_model_dir(data) / "runtime" / "bin";

  int out[2];
  if (::pipe(out) != 0) return fail("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char* holder_argv[] = {const_cast<char*>(holder.c_str()), const_cast<char*>(data.c_str()), nullptr};
  pid_t program = -1;
  if (::posix_spawn(&program, holder.c_str(), &actions, nullptr, holder_argv, environ) != 0) return fail("spawn");
  ::close(out[1]);
  std::string said;
  char buf[256];
  for (ssize_t n; said.find('\n') == std::string::npos && (n = ::read(out[0], buf, sizeof buf)) > 0;)
    said.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  if (said != "started\n") return fail("the engine did not start: " + said);
  const pid_t engine = engine_pid(engine_dir);
  pid_t grandchild = -1;
  if (mode == "leftover") {
    const fs::path record = engine_dir / ("grandchild-" + std::to_string(engine) + ".txt");
    if (!wait_for([&] { return fs::exists(record) && fs::file_size(record) > 0; })) return fail("no grandchild");
    std::ifstream(record) >> grandchild;
  }

  // The program is killed; its engine goes with it, and this process (the namespace's first, to
  // which orphans come) lays it to rest, so its number is free.
  ::kill(program, SIGKILL);
  ::waitpid(program, nullptr, 0);
  if (::waitpid(engine, nullptr, 0) != engine) return fail("the engine was not ended with its program");

  pid_t stranger = -1;
  if (mode == "reuse") {
    // The next process made gets the engine's old number.
    std::ofstream("/proc/sys/kernel/ns_last_pid") << engine - 1;
    const std::string sleep = (engine_dir / "sleep").string();
    stranger = ::fork();
    if (stranger == 0) {
      ::setpgid(0, 0);
      ::execl(sleep.c_str(), "sleep", "600", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (stranger != engine) return fail("the number was not handed on: " + std::to_string(stranger));
    if (!wait_for([&] {
          std::error_code ec;
          return fs::read_symlink("/proc/" + std::to_string(stranger) + "/exe", ec).string() == sleep;
        }))
      return fail("the stranger did not start");
  }

  pebblenook::testing::FakeShell shell;
  pebblenook::llm::EngineSettings settings;
  settings.lookup = {};
  settings.manifest = {};
  pebblenook::llm::LocalEngine next(shell, data, "", settings);
  const int ended = next.end_leftover_engine();

  // Whether the clean-up left it alive, without waiting for anything to happen or not: it is ended
  // with SIGTERM now, and a process the clean-up killed ends by SIGKILL whatever comes after.
  const pid_t watched = mode == "reuse" ? stranger : grandchild;
  ::kill(watched, SIGTERM);
  int status = 0;
  if (::waitpid(watched, &status, 0) != watched) return fail("no status");
  const bool alive = WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
  std::printf("%s\n", nlohmann::json{{"ended", ended}, {"alive", alive}}.dump().c_str());
  return 0;
}
