/*
 * Answers name lookups from a script and sends connections to loopback ports, recording what was
 * asked in both cases. Tests set the answers and routes, and the HTTP client then calls resolve
 * and route, with a mutex in each class guarding its state.
 */
#include "support/fake_net.h"

#include <algorithm>
#include <stdexcept>

namespace pebblenook::testing {

void FakeResolver::answer_in_turn(const std::string& host, std::vector<std::vector<web::IpAddress>> answers) {
  std::lock_guard lock(mutex_);
  answers_[host] = std::move(answers);
}

Result<std::vector<web::IpAddress>> FakeResolver::resolve(const std::string& host, uint16_t,
                                                          std::chrono::milliseconds) {
  std::lock_guard lock(mutex_);
  calls_.push_back(host);
  auto it = answers_.find(host);
  if (it == answers_.end() || it->second.empty()) return make_error("could not resolve host " + host);
  // The count is kept per host. With two answers, successive calls take indexes 0, 1, 1, as
  // std::min stops at the last one.
  size_t n = asked_[host]++;
  return it->second[std::min(n, it->second.size() - 1)];
}

std::vector<std::string> FakeResolver::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void RoutingConnector::route_address(const web::IpAddress& address, uint16_t port) {
  std::lock_guard lock(mutex_);
  routes_.emplace_back(address, port);
}

void RoutingConnector::route_everything_else(uint16_t port) {
  std::lock_guard lock(mutex_);
  fallback_ = port;
}

web::Endpoint RoutingConnector::route(const web::Endpoint& wanted) {
  std::lock_guard lock(mutex_);
  wanted_.push_back(wanted);
  for (const auto& [address, port] : routes_)
    if (address == wanted.address) return web::Endpoint{web::IpAddress::v4(127, 0, 0, 1), port};
  bool loopback = wanted.address == web::IpAddress::v4(127, 0, 0, 1);
  if (fallback_ && !loopback) return web::Endpoint{web::IpAddress::v4(127, 0, 0, 1), fallback_};
  return wanted;
}

std::vector<web::Endpoint> RoutingConnector::wanted() const {
  std::lock_guard lock(mutex_);
  return wanted_;
}

web::IpAddress ip(const std::string& text) {
  auto parsed = web::parse_ip_address(text);
  if (!parsed) throw std::invalid_argument("not an IP address: " + text);
  return *parsed;
}

}  // namespace pebblenook::testing
