/*
 * Replaces the running program through exec and, in the program that follows, collects the
 * children left by the one before. Descriptors are only marked before the exec, so they are still
 * open when it fails and the caller gets the error.
 */
#include "platform/process_restart.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "core/files.h"
#include "core/threads.h"

namespace pebblenook::platform {

void close_descriptors_on_exec() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Kernels before 5.11 lack the flag: mark each open descriptor in turn.
  DIR* fds = ::opendir("/proc/self/fd");
  if (!fds) return;
  const int own = ::dirfd(fds);
  while (dirent* entry = ::readdir(fds)) {
    char* end = nullptr;
    long fd = std::strtol(entry->d_name, &end, 10);
    // Skips "." and "..", which are no numbers, the standard three, and the descriptor of this
    // listing, which closedir closes.
    if (*end != '\0' || end == entry->d_name || fd < 3 || fd == own) continue;
    int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  }
  ::closedir(fds);
}

Status exec_program(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // exec drops the stdio buffers, so unwritten output would be lost.
  std::fflush(nullptr);
  close_descriptors_on_exec();
  ::execv(program.c_str(), argv.data());
  return make_error(os_error_text(errno));
}

void reap_inherited_children() {
  // After an exec, the one thread left is the process's first, and every child is its child.
  std::ifstream listing("/proc/self/task/" + std::to_string(::getpid()) + "/children");
  std::vector<pid_t> running;
  // Children that have already ended are reaped here; a result of 0 means still running.
  for (pid_t child; listing >> child;)
    if (::waitpid(child, nullptr, WNOHANG) == 0) running.push_back(child);
  if (running.empty()) return;
  // Waits for the listed ids, not for any child, so children spawned later keep their exit status
  // for their own waiters.
  spawn_thread([running] {
    for (pid_t child : running)
      while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
  });
}

}  // namespace pebblenook::platform
