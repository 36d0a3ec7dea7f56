#pragma once
// A client that writes raw bytes to a loopback port and reads the reply as it comes, for tests of
// what a server does with requests no ordinary client would send.
#include <cstdint>
#include <string>
#include <string_view>

namespace pebblenook::testing {

struct RawReply {
  int status = 0;    // 0: no status line came back
  std::string head;  // status line and headers, as received
  std::string body;
  std::string header(std::string_view name) const;  // first header of that name (any case), "" when absent
};

// Connects to 127.0.0.1:port, sends `bytes`, reads one reply (by its Content-Length, else until
// the connection closes; no body for a HEAD request). Waits at most 10 seconds for each read.
RawReply raw_exchange(uint16_t port, std::string_view bytes);

// A connection that stays open until the object goes (to hold a server's connection slot).
class RawConnection {
 public:
  explicit RawConnection(uint16_t port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  bool send(std::string_view bytes);
  // `head_request`: the reply answers a HEAD request, so it has no body whatever its length says.
  RawReply read_reply(bool head_request = false);

 private:
  int fd_ = -1;
  std::string pending_;
};

}  // namespace pebblenook::testing
