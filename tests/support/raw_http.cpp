/*
 * Sends bytes unchanged over a blocking loopback socket and splits what comes back into replies.
 * Received bytes gather in a buffer kept by the connection, so whatever follows one reply is there
 * for the next read_reply. Socket errors are not thrown: they show as false from send or as a
 * reply with status 0 or a short body.
 */
#include "support/raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

namespace pebblenook::testing {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

std::string RawReply::header(std::string_view name) const {
  // Starting at the first line break skips the status line.
  size_t pos = head.find("\r\n");
  while (pos != std::string::npos && pos + 2 < head.size()) {
    size_t start = pos + 2;
    size_t end = head.find("\r\n", start);
    // The last header has no line break, since head stops before the blank line.
    if (end == std::string::npos) end = head.size();
    std::string_view line(head.data() + start, end - start);
    size_t colon = line.find(':');
    if (colon != std::string_view::npos && iequals(line.substr(0, colon), name)) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      return std::string(value);
    }
    pos = end;
  }
  return "";
}

RawConnection::RawConnection(uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The limit applies to each socket call, not to a whole reply, so a server that trickles bytes
  // can take longer.
  timeval tv{10, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd_);
    // With -1 send returns false and read_reply comes back with status 0.
    fd_ = -1;
  }
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // One call may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
    // into an error instead of a SIGPIPE that would kill the test.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

RawReply RawConnection::read_reply(bool head_request) {
  RawReply reply;
  std::string& data = pending_;
  auto read_more = [&] {
    char buf[65536];
    ssize_t n = fd_ < 0 ? -1 : ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    data.append(buf, static_cast<size_t>(n));
    return true;
  };
  size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos)
    if (!read_more()) return reply;
  // In "HTTP/1.1 200" the code occupies positions 9 to 11, so a shorter head leaves the status at
  // 0.
  reply.head = data.substr(0, head_end);
  if (reply.head.size() >= 12 && reply.head.compare(0, 5, "HTTP/") == 0)
    reply.status = std::atoi(reply.head.substr(9, 3).c_str());
  std::string length = reply.header("Content-Length");
  size_t body_start = head_end + 4;
  if (!length.empty()) {
    size_t want = std::strtoull(length.c_str(), nullptr, 10);
    // A reply to HEAD announces a length but carries no body.
    if (head_request) want = 0;
    while (data.size() < body_start + want)
      if (!read_more()) break;
    reply.body = data.substr(body_start, std::min(want, data.size() - body_start));
    // Removes just this reply; bytes after it stay for the next call.
    data.erase(0, std::min(data.size(), body_start + want));
  } else {
    // Without a length the body ends when the peer closes or a read times out.
    while (read_more()) {
    }
    reply.body = data.substr(body_start);
    data.clear();
  }
  return reply;
}

RawReply raw_exchange(uint16_t port, std::string_view bytes) {
  RawConnection connection(port);
  // The result is ignored because a server may answer and close before taking the whole request.
  connection.send(bytes);
  return connection.read_reply(bytes.substr(0, 5) == "HEAD ");
}

}  // namespace pebblenook::testing
