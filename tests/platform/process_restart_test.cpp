#include "platform/process_restart.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/single_instance.h"
#include "support/temp_dir.h"

namespace pebblenook::platform {
namespace {

// The program a restart starts gets none of the old one's descriptors: the single-instance lock
// is free for it, and a socket some library opened without close-on-exec is gone too.
TEST(ProcessRestart, TheNewProgramStartsWithOnlyTheStandardDescriptorsAndAFreeLock) {
  testing::TempDir dir;
  const std::string folder = (dir / "config").string();
  const std::string report = (dir / "report").string();
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SingleInstance instance;
    if (!instance.acquire(folder)) ::_exit(90);
    instance.listen([] {});
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);  // no SOCK_CLOEXEC, as some libraries do
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0)
      ::_exit(91);
    std::string open_before;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      const std::string fd = entry.path().filename().string();
      if (std::stoi(fd) > 2) open_before += fd + " ";
    }
    const std::string script = "exec > " + report + "; for fd in " + open_before +
                               "; do [ -e /proc/$$/fd/$fd ] && echo still-open-$fd; done; flock -n " + folder +
                               "/instance.lock -c 'echo lock-free'";
    auto failed = exec_program("/bin/sh", {"-c", script});
    ::_exit(92);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(testing::read_file(report), "lock-free\n");
}

// What the web view's helpers of the replaced program look like to the new one: children that
// ended already, and one that ends a moment later.
TEST(ProcessRestart, ChildrenLeftByTheReplacedProgramAreWaitedFor) {
  auto state_of = [](pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    return line.empty() ? std::string("gone") : line.substr(line.rfind(')') + 2, 1);
  };
  pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  pid_t later = ::fork();
  if (later == 0) {
    ::close(pipe_fds[1]);
    char byte;
    (void)!::read(pipe_fds[0], &byte, 1);  // ends once the test closes the pipe
    ::_exit(0);
  }
  ::close(pipe_fds[0]);
  while (state_of(ended) != "Z") std::this_thread::sleep_for(std::chrono::milliseconds(5));

  reap_inherited_children();
  EXPECT_EQ(state_of(ended), "gone");
  ::close(pipe_fds[1]);
  for (int i = 0; i < 2000 && state_of(later) != "gone"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(state_of(later), "gone");
}

TEST(ProcessRestart, AProgramThatCannotStartIsAnError) {
  auto failed = exec_program("/nonexistent/pebblenook", {});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace pebblenook::platform
