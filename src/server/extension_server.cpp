#include "server/extension_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <sstream>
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
constexpr size_t kReadChunk = 64 * 1024;
// Most bytes taken from one connection per turn of the loop, so one fast sender cannot starve
// the others.
constexpr size_t kReadPerTurn = 1024 * 1024;
// Bodies being received are held in memory; past this total, connections with a large body
// waiting wait for the others (their deadline still runs).
constexpr size_t kBodyBudget = 64 * 1024 * 1024;
// What a client still sends after its last answer is read and dropped up to this much, so that
// closing with unread bytes does not reset the connection before the client has read the answer.
constexpr size_t kDrainLimit = 64 * 1024 * 1024;
// With every connection slot taken, accepting waits this long before it tries again.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
// A connection may be closed to make room once it has had this long to send its request.
constexpr auto kEvictAfter = std::chrono::seconds(1);

const std::string kBusyBody = R"({"error":"busy"})";
const std::string kBadRequestBody = R"({"error":"bad request"})";

// A connected socket as a Beast write stream whose waits all end at one deadline.
class DeadlineWriter {
 public:
  using executor_type = beast::net::any_io_executor;

  DeadlineWriter(int fd, std::chrono::steady_clock::time_point deadline) : fd_(fd), deadline_(deadline) {}

  template <class Buffers>
  size_t write_some(const Buffers& buffers, beast::error_code& ec) {
    ec = {};
    size_t total = 0;
    for (auto b : beast::buffers_range_ref(buffers)) {
      const char* p = static_cast<const char*>(b.data());
      size_t left = b.size();
      while (left > 0) {
        ssize_t n = ::send(fd_, p, left, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
          if (errno == EINTR) continue;
          if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_writable(ec)) continue;
          if (!ec) ec.assign(errno, beast::system_category());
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

 private:
  bool wait_writable(beast::error_code& ec) {
    for (;;) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        ec = beast::error::timeout;
        return false;
      }
      pollfd p{fd_, POLLOUT, 0};
      int r = ::poll(&p, 1, static_cast<int>(left.count()));
      if (r > 0) return true;
      if (r < 0 && errno != EINTR) {
        ec.assign(errno, beast::system_category());
        return false;
      }
    }
  }

  int fd_;
  std::chrono::steady_clock::time_point deadline_;
};

ExtensionRequest to_extension_request(const http::request<http::string_body>& message) {
  ExtensionRequest request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  for (const auto& field : message)
    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  return request;
}

http::response<http::string_body> make_response(const ExtensionReply& reply, bool keep_alive, unsigned version) {
  http::response<http::string_body> response{static_cast<http::status>(reply.status), version};
  response.set(http::field::server, "pebblenook");
  response.set(http::field::content_type, "application/json");
  response.body() = reply.body;
  response.keep_alive(keep_alive);
  response.prepare_payload();
  return response;
}

bool write_reply(DeadlineWriter& stream, const ExtensionReply& reply, bool head, bool keep_alive, unsigned version) {
  auto response = make_response(reply, keep_alive, version);
  beast::error_code ec;
  http::response_serializer<http::string_body> serializer{response};
  if (head)
    http::write_header(stream, serializer, ec);  // the length says what a GET would get; no body
  else
    http::write(stream, serializer, ec);
  return !ec;
}

// A short answer as bytes, for writing without waiting.
std::string reply_bytes(const ExtensionReply& reply, bool head) {
  auto response = make_response(reply, false, 11);
  std::ostringstream out;
  if (head) {
    http::response_serializer<http::string_body> serializer{response};
    out << serializer.get().base();
  } else {
    out << response;
  }
  return out.str();
}

bool expects_continue(const http::request<http::string_body>& message) {
  auto expect = message[http::field::expect];
  return message.version() >= 11 && beast::iequals(expect, "100-continue");
}

}  // namespace

struct ExtensionServer::Connection {
  enum class State { Reading, Serving, Draining, Closing };
  int fd = -1;
  State state = State::Reading;
  beast::flat_buffer buffer;
  std::optional<http::request_parser<http::string_body>> parser;
  Clock::time_point waiting_since;  // when the current request (or the drain) began
  Clock::time_point deadline;
  size_t buffered = 0;  // this connection's share of buffered_bytes_
  size_t drained = 0;
  bool continue_sent = false;
  bool got_bytes = false;  // of the current request
};

Result<std::unique_ptr<ExtensionServer>> ExtensionServer::bind(App& app, ExtensionServerOptions options,
                                                               RouteTable routes) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(options.port);
  if (::inet_pton(AF_INET, options.address.c_str(), &addr.sin_addr) != 1)
    return make_error(fmt::format("invalid socket address {}", options.address));
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return make_error(os_error_text(errno));
  // After a crash or a quick restart the last run's closed connections linger in TIME_WAIT on
  // this address; without the option they keep the API off for the whole run. Linux still
  // refuses a second listener on the address, so a second copy of the program cannot bind.
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
    int err = errno;
    ::close(fd);
    return make_error(os_error_text(err));
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    int err = errno;
    ::close(fd);
    return make_error(os_error_text(err));
  }
  std::unique_ptr<ExtensionServer> server(new ExtensionServer(app, std::move(options), fd, wake));
  server->api_.port = ntohs(addr.sin_port);
  server->api_.routes = std::move(routes);
  return server;
}

ExtensionServer::ExtensionServer(App& app, ExtensionServerOptions options, int listen_fd, int wake_fd)
    : app_(app), options_(std::move(options)), listen_fd_(listen_fd), wake_fd_(wake_fd) {}

ExtensionServer::~ExtensionServer() {
  stop();
  ::close(listen_fd_);
  ::close(wake_fd_);
}

ExtensionServerCounts ExtensionServer::counts() {
  std::lock_guard lock(mu_);
  return {open_, serving_};
}

void ExtensionServer::serve() {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    loop_running_ = true;
  }
  std::vector<pollfd> fds;
  Clock::time_point accept_again{};
  while (!stopping_ && !accept_failed_) {
    auto now = Clock::now();
    auto next = now + std::chrono::hours(1);
    std::vector<int> expired;
    for (auto& [fd, c] : connections_) {
      if (c->state == Connection::State::Serving) continue;
      if (c->deadline <= now)
        expired.push_back(fd);
      else
        next = std::min(next, c->deadline);
    }
    for (int fd : expired) close_connection(fd);

    fds.clear();
    fds.push_back({wake_fd_, POLLIN, 0});
    bool accepting = now >= accept_again;
    if (!accepting) next = std::min(next, accept_again);
    fds.push_back({accepting ? listen_fd_ : -1, POLLIN, 0});
    const bool budget_spent = buffered_bytes_ > kBodyBudget;
    for (auto& [fd, c] : connections_) {
      if (c->state == Connection::State::Serving) continue;
      if (budget_spent && c->state == Connection::State::Reading && c->buffered > kHeaderLimit) continue;
      fds.push_back({fd, POLLIN, 0});
    }
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now);
    int r = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<int64_t>(0, wait.count())));
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) {
      uint64_t ignored;
      (void)::read(wake_fd_, &ignored, sizeof ignored);
      take_returned();
    }
    if (fds[1].revents & (POLLERR | POLLNVAL)) break;
    if ((fds[1].revents & POLLIN) && !accept_new()) {
      if (accept_failed_) break;
      accept_again = Clock::now() + kAcceptPause;
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      auto it = connections_.find(fds[i].fd);
      if (it == connections_.end() || it->second->state == Connection::State::Serving) continue;
      read_from(*it->second);
      if (it->second->state == Connection::State::Closing) close_connection(fds[i].fd);
    }
  }

  // Connections being answered come back (or are closed by their threads) before the loop ends.
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (it->second->state == Connection::State::Serving) {
      ++it;
      continue;
    }
    int fd = it->first;
    ++it;
    close_connection(fd);
  }
  std::unique_lock lock(mu_);
  done_cv_.wait(lock, [&] { return serving_ == 0; });
  for (auto& [c, after] : returned_) {
    ::close(c->fd);
    connections_.erase(c->fd);
  }
  returned_.clear();
  open_ = 0;
  loop_running_ = false;
  done_cv_.notify_all();
}

void ExtensionServer::stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  uint64_t one = 1;
  (void)::write(wake_fd_, &one, sizeof one);
  std::unique_lock lock(mu_);
  done_cv_.wait(lock, [&] { return !loop_running_; });
}

bool ExtensionServer::accept_new() {
  for (;;) {
    // Room for one more: the connection that has waited longest for its request goes, but only
    // one that has had time to send it; otherwise the newcomer waits in the backlog a little.
    if (open_ >= options_.max_open && !evict_longest_waiting(kEvictAfter)) return false;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
      // Out of descriptors or memory: make room; the pending client is taken next turn.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        evict_longest_waiting(Clock::duration::zero());
        return false;
      }
      accept_failed_ = true;  // the listening socket failed
      return false;
    }
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->waiting_since = Clock::now();
    c->deadline = c->waiting_since + options_.request_timeout;
    connections_.emplace(fd, std::move(c));
    std::lock_guard lock(mu_);
    ++open_;
  }
}

bool ExtensionServer::evict_longest_waiting(Clock::duration at_least) {
  for (;;) {
    const auto now = Clock::now();
    Connection* oldest = nullptr;
    // Connections already on their way out go first.
    auto rank = [](const Connection& x) { return x.state == Connection::State::Draining ? 0 : 1; };
    for (auto& [fd, c] : connections_) {
      if (c->state == Connection::State::Serving || now - c->waiting_since < at_least) continue;
      if (!oldest || rank(*c) < rank(*oldest) ||
          (rank(*c) == rank(*oldest) && c->waiting_since < oldest->waiting_since))
        oldest = c.get();
    }
    if (!oldest) return false;
    if (oldest->state == Connection::State::Reading) {
      // Its request may have come since this loop last looked (a busy machine can hold the loop
      // up for longer than the wait allowed): take what is there first, so a connection whose
      // request is complete is answered rather than closed. One still without a whole request
      // stays the one to go.
      read_from(*oldest);
      if (oldest->state != Connection::State::Reading && oldest->state != Connection::State::Closing) continue;
    }
    close_connection(oldest->fd);
    return true;
  }
}

void ExtensionServer::close_connection(int fd) {
  auto it = connections_.find(fd);
  if (it == connections_.end()) return;
  buffered_bytes_ -= it->second->buffered;
  ::close(fd);
  connections_.erase(it);
  std::lock_guard lock(mu_);
  --open_;
}

void ExtensionServer::read_from(Connection& c) {
  char scratch[16384];
  size_t taken = 0;
  while (taken < kReadPerTurn && (c.state == Connection::State::Reading || c.state == Connection::State::Draining)) {
    ssize_t n;
    if (c.state == Connection::State::Draining) {
      n = ::recv(c.fd, scratch, sizeof scratch, 0);
    } else {
      auto space = c.buffer.prepare(kReadChunk);
      n = ::recv(c.fd, space.data(), space.size(), 0);
      if (n > 0) c.buffer.commit(static_cast<size_t>(n));
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) c.state = Connection::State::Closing;
      return;
    }
    if (n == 0) {
      // The client is done sending. Half a request cannot be finished: say so.
      if (c.state == Connection::State::Reading && (c.got_bytes || c.buffer.size() > 0))
        answer_and_close(c, 400, kBadRequestBody);
      c.state = Connection::State::Closing;
      return;
    }
    taken += static_cast<size_t>(n);
    if (c.state == Connection::State::Draining) {
      c.drained += static_cast<size_t>(n);
      if (c.drained > kDrainLimit) c.state = Connection::State::Closing;
    } else {
      process(c);
    }
  }
}

// Feeds what has arrived to the parser; a complete request is dispatched.
void ExtensionServer::process(Connection& c) {
  while (c.state == Connection::State::Reading && c.buffer.size() > 0) {
    if (!c.parser) {
      c.parser.emplace();
      c.parser->header_limit(kHeaderLimit);
      c.parser->body_limit(kMaxBodyBytes);
      c.parser->eager(true);
      c.continue_sent = false;
    }
    c.got_bytes = true;
    beast::error_code ec;
    size_t n = c.parser->put(c.buffer.data(), ec);
    c.buffer.consume(n);
    if (ec == http::error::need_more) {
      if (n == 0) break;
      continue;
    }
    if (ec == http::error::body_limit) {
      dispatch(c, true);
      break;
    }
    if (ec) {
      // Not HTTP, a header past the limit, or a broken chunked body.
      answer_and_close(c, 400, kBadRequestBody);
      break;
    }
    if (c.parser->is_done()) {
      dispatch(c, false);
      break;
    }
    if (c.parser->is_header_done() && !c.continue_sent && expects_continue(c.parser->get())) {
      static const std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      (void)::send(c.fd, kContinue.data(), kContinue.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      c.continue_sent = true;
    }
    if (n == 0) break;
  }
  size_t now_buffered =
      c.state == Connection::State::Reading ? c.buffer.size() + (c.parser ? c.parser->get().body().size() : 0) : 0;
  buffered_bytes_ = buffered_bytes_ - c.buffered + now_buffered;
  c.buffered = now_buffered;
}

void ExtensionServer::dispatch(Connection& c, bool body_cut) {
  // Saves may take many seconds (pictures, pages fetched): they never take the last slots, so that
  // lookups and the tag list are answered whatever saves come at once.
  const bool reads = c.parser && c.parser->is_header_done() &&
                     (c.parser->get().method() == http::verb::get || c.parser->get().method() == http::verb::head);
  const size_t kept =
      std::min(options_.slots_kept_for_reads, options_.max_connections > 0 ? options_.max_connections - 1 : 0);
  const size_t slots = reads ? options_.max_connections : options_.max_connections - kept;
  {
    std::lock_guard lock(mu_);
    if (serving_ < slots) {
      ++serving_;
      c.state = Connection::State::Serving;
    }
  }
  if (c.state != Connection::State::Serving) {
    answer_and_close(c, 503, kBusyBody);
    return;
  }
  try {
    std::thread([this, conn = &c, body_cut] { serve_request(conn, body_cut); }).detach();
  } catch (const std::system_error&) {
    // No thread for the request: the API stops.
    std::lock_guard lock(mu_);
    --serving_;
    c.state = Connection::State::Closing;
    accept_failed_ = true;
  }
}

// Writes a short answer without waiting (it fits the socket's buffer), ends the sending side
// and drains what still comes.
void ExtensionServer::answer_and_close(Connection& c, int status, const std::string& body) {
  bool head = c.parser && c.parser->is_header_done() && c.parser->get().method() == http::verb::head;
  std::string bytes = reply_bytes({status, body}, head);
  (void)::send(c.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(c.fd, SHUT_WR);
  start_draining(c);
}

void ExtensionServer::start_draining(Connection& c) {
  c.state = Connection::State::Draining;
  c.parser.reset();
  c.buffer.clear();
  c.drained = 0;
  c.waiting_since = Clock::now();
  c.deadline = c.waiting_since + options_.drain_timeout;
  buffered_bytes_ -= c.buffered;
  c.buffered = 0;
}

void ExtensionServer::take_returned() {
  std::vector<std::pair<Connection*, After>> back;
  {
    std::lock_guard lock(mu_);
    back.swap(returned_);
  }
  for (auto [c, after] : back) {
    if (after == After::Close) {
      close_connection(c->fd);
    } else if (after == After::Drain) {
      start_draining(*c);
    } else {
      c->state = Connection::State::Reading;
      c->parser.reset();
      c->got_bytes = false;
      c->waiting_since = Clock::now();
      c->deadline = c->waiting_since + options_.request_timeout;
      process(*c);  // a request sent right behind the last one is already here
      if (c->state == Connection::State::Closing) close_connection(c->fd);
    }
  }
}

// On the request's own thread: the route, then the reply.
void ExtensionServer::serve_request(Connection* c, bool body_cut) noexcept {
  After after = After::Close;
  try {
    auto& message = c->parser->get();
    ExtensionRequest request = to_extension_request(message);
    request.body_cut = body_cut;
    if (!body_cut) request.body = std::move(message.body());
    ExtensionReply reply = handle_extension_request(app_, api_, request);
    // After a cut body the rest of it is still on the connection: answer and close.
    bool keep_alive = message.keep_alive() && !body_cut && !stopping_;
    DeadlineWriter stream(c->fd, Clock::now() + options_.write_timeout);
    if (write_reply(stream, reply, message.method() == http::verb::head, keep_alive, message.version())) {
      after = keep_alive ? After::KeepAlive : After::Drain;
      if (!keep_alive) ::shutdown(c->fd, SHUT_WR);
    }
  } catch (...) {
    // A failure inside the parser or a route must not take the process down: drop the connection.
  }
  give_back(c, after);
}

void ExtensionServer::give_back(Connection* c, After after) {
  {
    std::lock_guard lock(mu_);
    --serving_;
    returned_.emplace_back(c, after);
    done_cv_.notify_all();
  }
  uint64_t one = 1;
  (void)::write(wake_fd_, &one, sizeof one);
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
  // The server is kept for the life of the process: request threads may still be answering
  // requests handed to them before accepting failed.
  (void)server->release();
}

}  // namespace pebblenook::server
