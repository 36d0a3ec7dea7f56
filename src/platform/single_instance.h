#pragma once
// One running instance per config folder: an flock on "instance.lock" there, and a Unix socket
// "instance.sock" beside it through which a second launch asks the first to show its window.
#include <functional>
#include <string>

namespace pebblenook::platform {

class SingleInstance {
 public:
  // Takes the lock in folder (created if missing). False when another instance holds it.
  bool acquire(const std::string& folder);
  // The running instance: listens on the socket and calls on_second_launch on the GLib main
  // context for every launch that knocks.
  void listen(std::function<void()> on_second_launch);
  // A second launch: asks the holder to show itself; waits briefly for its answer.
  static bool notify_running(const std::string& folder);

  ~SingleInstance();

 private:
  std::string folder_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::function<void()> on_second_launch_;
};

}  // namespace pebblenook::platform
