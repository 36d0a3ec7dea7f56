#pragma once
// The two points where the HTTP client touches the network outside libcurl: turning a host name
// into addresses, and choosing the address a socket really connects to. Passed in so that tests
// can answer names with public addresses and route those to a loopback server.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "web/ip_address.h"

namespace pebblenook::web {

class Resolver {
 public:
  virtual ~Resolver() = default;
  // Every address of `host` (an ASCII host name, never an IP literal) for a TCP connection to
  // `port`. An error, or no addresses, when the name cannot be resolved within `timeout`.
  virtual Result<std::vector<IpAddress>> resolve(const std::string& host, uint16_t port,
                                                 std::chrono::milliseconds timeout) = 0;
};

struct Endpoint {
  IpAddress address;
  uint16_t port = 0;
  bool operator==(const Endpoint&) const = default;
};

class Connector {
 public:
  virtual ~Connector() = default;
  // The endpoint a socket meant for `wanted` connects to. The client has already decided that
  // `wanted` may be used; this only says where that address is reached.
  virtual Endpoint route(const Endpoint& wanted) = 0;
};

// The system's resolver (getaddrinfo, abandoned at the timeout) and direct connections.
std::shared_ptr<Resolver> system_resolver();
std::shared_ptr<Connector> direct_connector();

}  // namespace pebblenook::web
