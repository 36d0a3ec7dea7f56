#pragma once
// The loopback HTTP server of the browser extension's API: binds 127.0.0.1, reads requests with
// Boost.Beast and hands each to handle_extension_request. At most `max_connections` connections
// are served at once, each on a thread of its own; a connection past the cap is answered 503 and
// closed, so a flood of requests cannot make the program start threads without end.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "core/result.h"
#include "server/extension_request.h"

namespace pebblenook {
struct App;
}

namespace pebblenook::server {

struct ExtensionServerOptions {
  std::string address = "127.0.0.1";
  uint16_t port = kExtensionApiPort;  // 0: a free port (tests)
  size_t max_connections = 16;
  // A connection that sends nothing for this long is closed.
  std::chrono::milliseconds idle_timeout{10000};
};

class ExtensionServer {
 public:
  // Binds and listens; the error is the system's text, e.g. "Address already in use (os error 98)".
  static Result<std::unique_ptr<ExtensionServer>> bind(App& app, ExtensionServerOptions options, RouteTable routes);
  ~ExtensionServer();
  ExtensionServer(const ExtensionServer&) = delete;
  ExtensionServer& operator=(const ExtensionServer&) = delete;

  uint16_t port() const { return api_.port; }
  ExtensionApiState& api() { return api_; }

  // Accepts and serves connections until stop() or until accepting fails.
  void serve();
  // Stops accepting, ends the open connections and waits for their threads (tests).
  void stop();

 private:
  ExtensionServer(App& app, ExtensionServerOptions options, int listen_fd);
  void session(int fd);
  void refuse_busy(int fd);
  void release(int fd);

  App& app_;
  ExtensionServerOptions options_;
  ExtensionApiState api_;
  int listen_fd_;
  std::atomic<bool> stopping_{false};
  std::mutex mu_;
  std::condition_variable idle_cv_;
  std::set<int> open_fds_;
};

// Body of the setup step's extension-API thread: binds 127.0.0.1:41920 and serves for the life of
// the process. When the address cannot be bound it writes "extension API disabled, can't bind
// {address}: {error}" to standard error and returns; the program goes on without the API.
void start_extension_api(App& app);

}  // namespace pebblenook::server

namespace pebblenook {
using server::start_extension_api;
}
