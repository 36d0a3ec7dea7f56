#pragma once
// Stand-ins for the HTTP client's resolver and connector: names answer with whatever addresses
// a test chooses (public ones included), and connections to chosen addresses land on loopback
// servers. Nothing ever leaves the machine.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "web/net.h"

namespace pebblenook::testing {

class FakeResolver : public web::Resolver {
 public:
  // Later calls for the same name get the next answer in the list; the last one repeats.
  void answer_in_turn(const std::string& host, std::vector<std::vector<web::IpAddress>> answers);
  void answer(const std::string& host, std::vector<web::IpAddress> addresses) {
    answer_in_turn(host, {std::move(addresses)});
  }

  Result<std::vector<web::IpAddress>> resolve(const std::string& host, uint16_t port,
                                              std::chrono::milliseconds timeout) override;
  std::vector<std::string> calls() const;  // host names asked, in order

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::vector<web::IpAddress>>> answers_;
  std::map<std::string, size_t> asked_;
  std::vector<std::string> calls_;
};

class RoutingConnector : public web::Connector {
 public:
  // Every connection to `address` (any port) goes to 127.0.0.1:`port`.
  void route_address(const web::IpAddress& address, uint16_t port);
  // Connections to addresses without a route of their own go here (0: left as they are), except
  // those to 127.0.0.1, which already are on this machine (a loopback proxy, say).
  void route_everything_else(uint16_t port);

  web::Endpoint route(const web::Endpoint& wanted) override;
  std::vector<web::Endpoint> wanted() const;  // every endpoint libcurl asked to connect to

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<web::IpAddress, uint16_t>> routes_;
  uint16_t fallback_ = 0;
  std::vector<web::Endpoint> wanted_;
};

web::IpAddress ip(const std::string& text);  // parse_ip_address that must succeed

}  // namespace pebblenook::testing
