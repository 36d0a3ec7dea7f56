#pragma once
// A loopback HTTP/1.1 server for tests: binds 127.0.0.1 on a free port, answers from scripted
// routes and records every request it receives, so a test can show what reached it (or that
// nothing did).
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace pebblenook::testing {

struct RecordedRequest {
  std::string method;
  std::string target;  // as sent: "/path?q", or "http://host/path" when the server acts as a proxy
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent
  std::string body;

  // The first header with this name, compared without regard to ASCII case; "" when absent.
  std::string header(std::string_view name) const;
};

struct ScriptedResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool chunked = false;  // no Content-Length: the body goes out in chunked encoding
  bool stall = false;    // never answer; the connection stays open until the server stops
  // Send the head (its Content-Length still that of the whole body) and only this many bytes of
  // the body, then close the connection, or with `stall` keep it open until the server stops.
  std::optional<size_t> send_only = std::nullopt;
};

class HttpServer {
 public:
  using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

  HttpServer();  // listening when it returns
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  uint16_t port() const { return port_; }
  std::string origin() const;                    // "http://127.0.0.1:PORT"
  std::string url(std::string_view path) const;  // origin() + path

  // A route matches the whole target, or else the target's path (without the query; for a
  // proxy-style target, the path after the host). Unmatched requests get 404.
  void route(const std::string& path, ScriptedResponse response);
  void route(const std::string& path, Handler handler);

  std::vector<RecordedRequest> requests() const;
  size_t request_count() const;

 private:
  struct Impl;
  void accept_loop();
  void serve(int fd);
  ScriptedResponse answer(const RecordedRequest& request);

  std::unique_ptr<Impl> impl_;
  uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::map<std::string, Handler> routes_;
  std::vector<RecordedRequest> requests_;
  std::vector<int> open_fds_;
  std::vector<std::thread> connections_;
  std::thread acceptor_thread_;
};

}  // namespace pebblenook::testing
