#include "platform/single_instance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace pebblenook::platform {

namespace {

constexpr const char* kLockName = "/instance.lock";
constexpr const char* kSocketName = "/instance.sock";

bool socket_address(const std::string& folder, sockaddr_un& address) {
  std::string path = folder + kSocketName;
  if (path.size() >= sizeof(address.sun_path)) return false;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

bool SingleInstance::acquire(const std::string& folder) {
  folder_ = folder;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  lock_fd_ = ::open((folder + kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // A folder where the lock cannot even be made gives no single-instance guarantee, but the
  // program still runs.
  if (lock_fd_ < 0) return true;
  if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(lock_fd_);
    lock_fd_ = -1;
    return false;
  }
  return true;
}

void SingleInstance::listen(std::function<void()> on_second_launch) {
  on_second_launch_ = std::move(on_second_launch);
  sockaddr_un address{};
  if (lock_fd_ < 0 || !socket_address(folder_, address)) return;
  ::unlink(address.sun_path);  // left by an instance that ended without cleaning up; we hold the lock
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listen_fd_, 8) != 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
    return;
  }
  g_unix_fd_add(
      listen_fd_, G_IO_IN,
      [](gint fd, GIOCondition, gpointer data) noexcept -> gboolean {
        auto* self = static_cast<SingleInstance*>(data);
        int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return G_SOURCE_CONTINUE;
        // What the second launch says is not read: its arguments and folder are ignored.
        if (self->on_second_launch_) self->on_second_launch_();
        (void)!::send(client, "ok\n", 3, MSG_NOSIGNAL);
        ::close(client);
        return G_SOURCE_CONTINUE;
      },
      this);
}

bool SingleInstance::notify_running(const std::string& folder) {
  sockaddr_un address{};
  if (!socket_address(folder, address)) return false;
  // The running instance may still be starting: its socket appears once its window exists.
  for (int attempt = 0; attempt < 50; ++attempt) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      timeval timeout{5, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
      // The first instance may answer and close before this arrives: no SIGPIPE for that.
      (void)!::send(fd, "show\n", 5, MSG_NOSIGNAL);
      char answer[8];
      bool answered = ::read(fd, answer, sizeof answer) > 0;
      ::close(fd);
      return answered;
    }
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

SingleInstance::~SingleInstance() {
  sockaddr_un address{};
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    if (socket_address(folder_, address)) ::unlink(address.sun_path);
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

}  // namespace pebblenook::platform
