#pragma once
// The loopback HTTP server of the browser extension's API: binds 127.0.0.1 and hands each request
// to handle_extension_request on a thread of its own.
//
// Any local process can connect, so no client may hold the server up. One thread reads every
// connection without blocking (Boost.Beast's parser, fed as bytes arrive) and only a complete
// request gets a thread: a connection that trickles its header costs a buffer, not a slot. Each
// request has a total deadline for its header and body; at most `max_connections` requests are
// served at once (requests other than GET and HEAD leave a few of them to those) and one more is
// answered 503 at once; replies are written within a deadline;
// what a client still sends after its last answer is drained for a bounded time; and at most
// `max_open` connections are kept, the one that has waited longest for its request making room
// for a new one.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/result.h"
#include "server/extension_request.h"

namespace pebblenook {
struct App;
}

namespace pebblenook::server {

struct ExtensionServerOptions {
  std::string address = "127.0.0.1";
  uint16_t port = kExtensionApiPort;  // 0: a free port (tests)
  size_t max_connections = 16;        // requests served at once
  size_t slots_kept_for_reads = 4;    // of those, never taken by a request other than GET or HEAD
  size_t max_open = 256;              // connections kept open
  // From the moment a connection may send a request (accepted, or its last reply written) to the
  // end of that request's body. Also the idle limit of a kept-alive connection.
  std::chrono::milliseconds request_timeout{10000};
  // Writing one reply.
  std::chrono::milliseconds write_timeout{10000};
  // Reading and dropping what a client still sends after its last reply, before the close.
  std::chrono::milliseconds drain_timeout{3000};
};

// Counts for tests and the load benchmark.
struct ExtensionServerCounts {
  size_t open = 0;     // connections held
  size_t serving = 0;  // requests being answered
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
  ExtensionServerCounts counts();

  // Accepts and serves connections until stop() or until accepting fails.
  void serve();
  // Stops serving, closes the connections and waits for the requests being answered (tests).
  void stop();

 private:
  struct Connection;
  using Clock = std::chrono::steady_clock;

  ExtensionServer(App& app, ExtensionServerOptions options, int listen_fd, int wake_fd);
  // Accepts while there is room; false when accepting must pause (or failed: accept_failed_).
  bool accept_new();
  void read_from(Connection& c);
  void process(Connection& c);
  void dispatch(Connection& c, bool body_cut);
  void answer_and_close(Connection& c, int status, const std::string& body);
  void start_draining(Connection& c);
  void close_connection(int fd);
  // Closes the connection that has waited longest (at least `at_least`) for its request.
  bool evict_longest_waiting(Clock::duration at_least);
  void take_returned();
  // What becomes of a connection after its reply.
  enum class After { Close, KeepAlive, Drain };
  void serve_request(Connection* c, bool body_cut) noexcept;
  void give_back(Connection* c, After after);

  App& app_;
  ExtensionServerOptions options_;
  ExtensionApiState api_;
  int listen_fd_;
  int wake_fd_;  // eventfd: a request thread gave a connection back, or stop() was called
  std::atomic<bool> stopping_{false};
  bool accept_failed_ = false;  // accepting failed or no request thread could be started

  // Owned by the serving thread, except the connections lent to request threads.
  std::map<int, std::unique_ptr<Connection>> connections_;
  size_t buffered_bytes_ = 0;

  std::mutex mu_;
  std::condition_variable done_cv_;
  std::vector<std::pair<Connection*, After>> returned_;
  size_t serving_ = 0;
  size_t open_ = 0;
  bool loop_running_ = false;
};

// Body of the setup step's extension-API thread: binds 127.0.0.1:41920 and serves for the life of
// the process. When the address cannot be bound it writes "extension API disabled, can't bind
// {address}: {error}" to standard error and returns; the program goes on without the API.
void start_extension_api(App& app);

}  // namespace pebblenook::server

namespace pebblenook {
using server::start_extension_api;
}
