#include "server/extension_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <thread>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include "core/files.h"
#include "server/extension_routes.h"

namespace pebblenook::server {
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

constexpr size_t kHeaderLimit = 64 * 1024;
// After a reply that ends the connection, what the client still sends is read and dropped for a
// while, so that closing with unread bytes does not reset the connection before the reply arrives.
constexpr size_t kDrainLimit = 64 * 1024 * 1024;

// A connected socket as a Beast stream whose every wait ends after a time limit (Asio's blocking
// sockets have none).
class FdStream {
 public:
  using executor_type = beast::net::any_io_executor;

  FdStream(int fd, std::chrono::milliseconds timeout) : fd_(fd), timeout_(timeout) {}

  template <class Buffers>
  size_t read_some(const Buffers& buffers, beast::error_code& ec) {
    ec = {};
    for (auto b : beast::buffers_range_ref(buffers)) {
      if (b.size() == 0) continue;
      if (!wait(POLLIN, ec)) return 0;
      ssize_t n;
      do n = ::recv(fd_, b.data(), b.size(), 0);
      while (n < 0 && errno == EINTR);
      if (n < 0) {
        ec.assign(errno, beast::system_category());
        return 0;
      }
      if (n == 0) ec = beast::net::error::eof;
      return static_cast<size_t>(n);
    }
    return 0;
  }
  template <class Buffers>
  size_t read_some(const Buffers& buffers) {
    beast::error_code ec;
    size_t n = read_some(buffers, ec);
    if (ec) throw beast::system_error(ec);
    return n;
  }

  template <class Buffers>
  size_t write_some(const Buffers& buffers, beast::error_code& ec) {
    ec = {};
    size_t total = 0;
    for (auto b : beast::buffers_range_ref(buffers)) {
      const char* p = static_cast<const char*>(b.data());
      size_t left = b.size();
      while (left > 0) {
        if (!wait(POLLOUT, ec)) return total;
        ssize_t n = ::send(fd_, p, left, MSG_NOSIGNAL);
        if (n < 0) {
          if (errno == EINTR) continue;
          ec.assign(errno, beast::system_category());
          return total;
        }
        p += n;
        left -= static_cast<size_t>(n);
        total += static_cast<size_t>(n);
      }
    }
    return total;
  }
  template <class Buffers>
  size_t write_some(const Buffers& buffers) {
    beast::error_code ec;
    size_t n = write_some(buffers, ec);
    if (ec) throw beast::system_error(ec);
    return n;
  }

  // Reads and drops what the client still sends, until it stops or the limit is reached.
  void drain() {
    char scratch[16384];
    size_t dropped = 0;
    beast::error_code ec;
    while (dropped < kDrainLimit) {
      size_t n = read_some(beast::net::buffer(scratch), ec);
      if (ec) return;
      dropped += n;
    }
  }

 private:
  bool wait(short events, beast::error_code& ec) {
    pollfd p{fd_, events, 0};
    int r;
    do r = ::poll(&p, 1, static_cast<int>(timeout_.count()));
    while (r < 0 && errno == EINTR);
    if (r == 0) {
      ec = beast::error::timeout;
      return false;
    }
    if (r < 0) {
      ec.assign(errno, beast::system_category());
      return false;
    }
    return true;
  }

  int fd_;
  std::chrono::milliseconds timeout_;
};

ExtensionRequest to_extension_request(const http::request<http::string_body>& message) {
  ExtensionRequest request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  for (const auto& field : message)
    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  return request;
}

bool write_reply(FdStream& stream, const ExtensionReply& reply, bool head, bool keep_alive, unsigned version) {
  http::response<http::string_body> response{static_cast<http::status>(reply.status), version};
  response.set(http::field::server, "pebblenook");
  response.set(http::field::content_type, "application/json");
  response.body() = reply.body;
  response.keep_alive(keep_alive);
  response.prepare_payload();
  beast::error_code ec;
  http::response_serializer<http::string_body> serializer{response};
  if (head)
    http::write_header(stream, serializer, ec);  // the length says what a GET would get; no body
  else
    http::write(stream, serializer, ec);
  return !ec;
}

void close_gracefully(int fd, FdStream& stream) {
  ::shutdown(fd, SHUT_WR);
  stream.drain();
  ::close(fd);
}

}  // namespace

Result<std::unique_ptr<ExtensionServer>> ExtensionServer::bind(App& app, ExtensionServerOptions options,
                                                               RouteTable routes) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(options.port);
  if (::inet_pton(AF_INET, options.address.c_str(), &addr.sin_addr) != 1)
    return make_error(fmt::format("invalid socket address {}", options.address));
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return make_error(os_error_text(errno));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
    int err = errno;
    ::close(fd);
    return make_error(os_error_text(err));
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  std::unique_ptr<ExtensionServer> server(new ExtensionServer(app, std::move(options), fd));
  server->api_.port = ntohs(addr.sin_port);
  server->api_.routes = std::move(routes);
  return server;
}

ExtensionServer::ExtensionServer(App& app, ExtensionServerOptions options, int listen_fd)
    : app_(app), options_(std::move(options)), listen_fd_(listen_fd) {}

ExtensionServer::~ExtensionServer() {
  stop();
  ::close(listen_fd_);
}

void ExtensionServer::serve() {
  while (!stopping_) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // the listening socket failed or was shut down
    }
    {
      std::unique_lock lock(mu_);
      if (stopping_) {
        ::close(fd);
        return;
      }
      if (open_fds_.size() >= options_.max_connections) {
        lock.unlock();
        refuse_busy(fd);
        continue;
      }
      open_fds_.insert(fd);
    }
    try {
      std::thread([this, fd] { session(fd); }).detach();
    } catch (const std::system_error&) {
      release(fd);
      ::close(fd);
      return;  // no thread for the request: the API stops
    }
  }
}

void ExtensionServer::stop() {
  std::unique_lock lock(mu_);
  if (stopping_.exchange(true)) {
    idle_cv_.wait(lock, [&] { return open_fds_.empty(); });
    return;
  }
  ::shutdown(listen_fd_, SHUT_RDWR);
  for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  idle_cv_.wait(lock, [&] { return open_fds_.empty(); });
}

void ExtensionServer::release(int fd) {
  std::lock_guard lock(mu_);
  open_fds_.erase(fd);
  idle_cv_.notify_all();
}

void ExtensionServer::refuse_busy(int fd) {
  // Read the request (briefly) so the client sees the answer rather than a reset connection.
  FdStream stream(fd, std::chrono::milliseconds(1000));
  beast::flat_buffer buffer;
  http::request_parser<http::string_body> parser;
  parser.header_limit(kHeaderLimit);
  beast::error_code ec;
  http::read_header(stream, buffer, parser, ec);
  write_reply(stream, {503, R"({"error":"busy"})"}, parser.is_header_done() && parser.get().method() == http::verb::head,
              false, 11);
  close_gracefully(fd, stream);
}

void ExtensionServer::session(int fd) {
  FdStream stream(fd, options_.idle_timeout);
  beast::flat_buffer buffer;
  bool graceful = false;
  try {
    for (;;) {
      http::request_parser<http::string_body> parser;
      parser.header_limit(kHeaderLimit);
      parser.body_limit(kMaxBodyBytes);
      beast::error_code ec;
      http::read_header(stream, buffer, parser, ec);
      bool body_cut = ec == http::error::body_limit;
      if (ec && !body_cut) {
        // A request that cannot be parsed gets a plain refusal; a closed or silent one nothing.
        if (ec != beast::net::error::eof && ec != beast::error::timeout && ec != http::error::end_of_stream &&
            buffer.size() > 0) {
          write_reply(stream, {400, R"({"error":"bad request"})"}, false, false, 11);
          graceful = true;
        }
        break;
      }
      if (!body_cut && !parser.is_done()) {
        http::read(stream, buffer, parser, ec);
        body_cut = ec == http::error::body_limit;
        if (ec && !body_cut) break;
      }
      const auto& message = parser.get();
      ExtensionRequest request = to_extension_request(message);
      request.body_cut = body_cut;
      if (!body_cut) request.body = message.body();
      ExtensionReply reply = handle_extension_request(app_, api_, request);
      // After a cut body the rest of it is still on the connection: answer and close.
      bool keep_alive = message.keep_alive() && !body_cut && !stopping_;
      if (!write_reply(stream, reply, message.method() == http::verb::head, keep_alive, message.version())) break;
      if (!keep_alive) {
        graceful = true;
        break;
      }
    }
  } catch (...) {
    // A failure inside the parser or a route must not take the process down: drop the connection.
  }
  if (graceful) {
    ::shutdown(fd, SHUT_WR);
    stream.drain();
  }
  // Released before the close: until then no new connection can get the same descriptor.
  release(fd);
  ::close(fd);
}

void start_extension_api(App& app) {
  ExtensionServerOptions options;
  auto server = ExtensionServer::bind(app, options, extension_routes());
  if (!server) {
    std::fprintf(stderr, "extension API disabled, can't bind %s:%u: %s\n", options.address.c_str(),
                 static_cast<unsigned>(options.port), server.error().c_str());
    return;
  }
  (*server)->serve();
  // The server is kept for the life of the process: its connection threads may still be
  // answering requests handed to them before accepting failed.
  (void)server->release();
}

}  // namespace pebblenook::server
