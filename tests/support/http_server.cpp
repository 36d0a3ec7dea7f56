/*
 * Runs a scripted HTTP server on a loopback port. An acceptor thread starts one thread for each
 * connection, which reads requests, records them, finds a handler by target and writes its reply.
 * One mutex guards the routes, the records, the open descriptors and the stop flag, while handlers
 * run outside it. Stopping sets the flag, shuts the sockets down to wake blocked threads, joins
 * them and only then closes the descriptors.
 */
#include "support/http_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace pebblenook::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct HttpServer::Impl {
  // Must come before the acceptor, which is built on it and has to be destroyed first.
  asio::io_context io;
  tcp::acceptor acceptor{io};
};

std::string RecordedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (beast::iequals(n, beast::string_view(name.data(), name.size()))) return v;
  return "";
}

HttpServer::HttpServer() : impl_(std::make_unique<Impl>()) {
  // Port 0 lets the system choose a free one. It is read back before the thread starts, so url()
  // works as soon as the constructor returns.
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  port_ = impl_->acceptor.local_endpoint().port();
  acceptor_thread_ = std::thread([this] { accept_loop(); });
}

HttpServer::~HttpServer() {
  {
    std::lock_guard lock(mutex_);
    // Set under the same lock that accept_loop takes to register a connection: a late one either
    // sees the flag or is already in open_fds_ and gets shut down.
    stopping_ = true;
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  stop_cv_.notify_all();
  ::shutdown(impl_->acceptor.native_handle(), SHUT_RDWR);  // wakes the blocked accept
  acceptor_thread_.join();
  for (auto& t : connections_) t.join();  // no new ones once the acceptor has ended
  for (int fd : open_fds_) ::close(fd);
}

std::string HttpServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string HttpServer::url(std::string_view path) const { return origin() + std::string(path); }

void HttpServer::route(const std::string& path, ScriptedResponse response) {
  route(path, [response](const RecordedRequest&) { return response; });
}

void HttpServer::route(const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(handler);
}

std::vector<RecordedRequest> HttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

size_t HttpServer::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

void HttpServer::accept_loop() {
  while (true) {
    boost::system::error_code ec;
    tcp::socket socket(impl_->io);
    impl_->acceptor.accept(socket, ec);
    std::lock_guard lock(mutex_);
    // Comes before the error check, because the shutdown that wakes accept makes it fail, and that
    // must end the loop instead of retrying.
    if (stopping_) return;
    if (ec) continue;
    // Detaches the descriptor from the shared io_context, so that serve can attach it to one of
    // its own.
    int fd = socket.release(ec);
    if (ec) continue;
    open_fds_.push_back(fd);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

ScriptedResponse HttpServer::answer(const RecordedRequest& request) {
  std::string target = request.target;
  if (target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0) {
    size_t slash = target.find('/', target.find("//") + 2);
    target = slash == std::string::npos ? "/" : target.substr(slash);
  }
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    // Goes from the most exact match to the least: the target as sent, then without scheme and
    // host, then without the query. A route for "/a?b=1" therefore wins over one for "/a".
    auto it = routes_.find(request.target);
    if (it == routes_.end()) it = routes_.find(target);
    if (it == routes_.end()) it = routes_.find(target.substr(0, target.find('?')));
    // Copied so that it can run without the lock; a handler that calls requests() would otherwise
    // block on mutex_.
    if (it != routes_.end()) handler = it->second;
  }
  if (!handler) return ScriptedResponse{404, {{"Content-Type", "text/plain"}}, "not found"};
  return handler(request);
}

void HttpServer::serve(int fd) {
  asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code ec;
  socket.assign(tcp::v4(), fd, ec);
  if (ec) return;
  // Lives across requests, since a read may take in bytes of the next one.
  beast::flat_buffer buffer;
  while (true) {
    http::request<http::string_body> req;
    http::read(socket, buffer, req, ec);
    if (ec) break;
    RecordedRequest recorded;
    recorded.method = std::string(req.method_string());
    recorded.target = std::string(req.target());
    for (const auto& field : req)
      recorded.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    recorded.body = req.body();
    {
      std::lock_guard lock(mutex_);
      // Recorded before the answer is sent, so a client that has its reply finds the request in
      // requests().
      requests_.push_back(recorded);
    }
    ScriptedResponse scripted = answer(recorded);
    if (scripted.stall && !scripted.send_only) {
      std::unique_lock lock(mutex_);
      stop_cv_.wait(lock, [this] { return stopping_; });
      break;
    }
    http::response<http::string_body> res{static_cast<http::status>(scripted.status), req.version()};
    // insert keeps repeated names, where set would replace the earlier value.
    for (const auto& [name, value] : scripted.headers) res.insert(name, value);
    res.body() = scripted.body;
    res.keep_alive(req.keep_alive());
    if (scripted.chunked)
      res.chunked(true);
    else
      res.prepare_payload();
    if (scripted.send_only) {
      http::response_serializer<http::string_body> sr{res};
      http::write_header(socket, sr, ec);
      // The header was built for the full body, so without chunking a 100-byte body with send_only
      // 10 announces 100 bytes and delivers 10. The connection then ends, or stays silent until
      // the server stops if stall is set.
      size_t n = std::min(*scripted.send_only, scripted.body.size());
      if (!ec) asio::write(socket, asio::buffer(scripted.body.data(), n), ec);
      if (scripted.stall) {
        std::unique_lock lock(mutex_);
        stop_cv_.wait(lock, [this] { return stopping_; });
      }
      break;
    }
    if (req.method() == http::verb::head) {
      // Keep the Content-Length of the body a GET would get, without sending the body.
      http::response_serializer<http::string_body> sr{res};
      http::write_header(socket, sr, ec);
    } else {
      http::write(socket, res, ec);
    }
    if (ec || !req.keep_alive()) break;
  }
  socket.shutdown(tcp::socket::shutdown_both, ec);
  // The descriptor stays in open_fds_ (and open) until the server stops, so that shutdown()
  // in the destructor never reaches a number the system has handed out again.
  socket.release(ec);
}

}  // namespace pebblenook::testing
