#pragma once
// IPv4 and IPv6 addresses, and which of them count as public (reachable on the internet rather
// than on this machine or the local network).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pebblenook::web {

struct IpAddress {
  bool v6 = false;
  std::array<uint8_t, 16> bytes{};  // IPv4 uses the first four

  static IpAddress v4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    IpAddress ip;
    ip.bytes = {a, b, c, d};
    return ip;
  }
  bool operator==(const IpAddress&) const = default;
  std::string to_string() const;  // dotted decimal, or the compressed IPv6 form without brackets
};

// Dotted-decimal IPv4 ("10.0.0.1") or IPv6 text without brackets; nothing else.
std::optional<IpAddress> parse_ip_address(std::string_view text);

// False for loopback, private, link-local, shared (carrier-grade NAT) and unspecified addresses
// and for the IPv4 broadcast address; IPv4-mapped IPv6 addresses are judged by their IPv4 part.
bool is_public_ip(const IpAddress& address);

}  // namespace pebblenook::web
