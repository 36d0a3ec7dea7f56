#pragma once
// Child processes tied to the program's life. Every child is forked by one long-lived thread (the
// parent-death signal follows the thread that forked, so a short-lived one would take its children
// with it): the child gets SIGKILL when the program ends, keeps no descriptor above 2, runs at
// nice 10, sees only the environment it is given, and leads a process group of its own, which a
// stop ends whole.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace pebblenook::llm {

struct SpawnRequest {
  std::string program;                   // absolute path, run as is
  std::vector<std::string> args;         // after the program name
  std::vector<std::string> environment;  // "NAME=value", the whole environment
  std::string working_dir;
  std::string stderr_path;  // created or truncated; standard input and output are /dev/null
};

// How a child ended, as text: "exit code: N" or "signal: N".
std::string describe_wait_status(int status);

class ChildProcess {
 public:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();  // kills and reaps a child still running

  pid_t pid() const { return pid_; }
  // Without waiting: the way it ended ("exit code: N"), or nothing while it runs. Once it has
  // ended the answer stays the same, and what it started (its process group) is ended too.
  std::optional<std::string> ended();
  // SIGKILL to its process group (what it started goes too), then wait for it to end.
  void kill_and_wait();

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string how_;
};

// Starts the program. Fails with the system's text when the log cannot be created, the fork fails
// or the program cannot be run.
Result<ChildProcess> spawn_child(const SpawnRequest& request);

// The variables of `source` ("NAME=value") a child may see: locale, time zone, home, user and
// temporary folder, and PATH. Nothing else of the user's environment passes, so no variable can
// change the child's options behind the arguments it is given.
std::vector<std::string> allowed_environment(char** source);

}  // namespace pebblenook::llm
