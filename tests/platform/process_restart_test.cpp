#include "platform/process_restart.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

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

TEST(ProcessRestart, AProgramThatCannotStartIsAnError) {
  auto failed = exec_program("/nonexistent/pebblenook", {});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace pebblenook::platform
