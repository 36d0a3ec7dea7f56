/*
 * Converts IP addresses to and from text and tells whether one falls outside the private,
 * loopback, link-local and similar ranges listed here. The v6 flag decides how the bytes are read,
 * and parsing sets it only once IPv4 has failed. Bytes are in network order, so b[0] is the
 * leftmost.
 */
#include "web/ip_address.h"

#include <arpa/inet.h>

#include <cstring>

namespace pebblenook::web {

std::string IpAddress::to_string() const {
  char buf[INET6_ADDRSTRLEN];
  if (!inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), buf, sizeof buf)) return "";
  return buf;
}

std::optional<IpAddress> parse_ip_address(std::string_view text) {
  // The constant counts the terminating zero, so 45 characters is the longest text tried.
  if (text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  std::string s(text);
  IpAddress ip;
  if (inet_pton(AF_INET, s.c_str(), ip.bytes.data()) == 1) return ip;
  ip.v6 = true;
  if (inet_pton(AF_INET6, s.c_str(), ip.bytes.data()) == 1) return ip;
  return std::nullopt;
}

namespace {

bool is_public_ipv4(const uint8_t* b) {
  if (b[0] == 10 || b[0] == 127) return false;
  if (b[0] == 169 && b[1] == 254) return false;
  if (b[0] == 172 && b[1] >= 16 && b[1] <= 31) return false;
  if (b[0] == 192 && b[1] == 168) return false;
  if (b[0] == 100 && b[1] >= 64 && b[1] <= 127) return false;
  if (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0) return false;
  if (b[0] == 255 && b[1] == 255 && b[2] == 255 && b[3] == 255) return false;
  return true;
}

}  // namespace

bool is_public_ip(const IpAddress& address) {
  const uint8_t* b = address.bytes.data();
  if (!address.v6) return is_public_ipv4(b);
  static const uint8_t zero[16] = {};
  if (std::memcmp(b, zero, 15) == 0 && (b[15] == 0 || b[15] == 1)) return false;  // :: and ::1
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return false;                        // fe80::/10
  if ((b[0] & 0xfe) == 0xfc) return false;                                        // fc00::/7
  if (std::memcmp(b, zero, 10) == 0 && b[10] == 0xff && b[11] == 0xff) return is_public_ipv4(b + 12);
  return true;
}

}  // namespace pebblenook::web
