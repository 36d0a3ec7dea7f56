#pragma once
// URLs parsed and serialised the way browsers do (the WHATWG URL Standard), so that what we
// store, compare and fetch is the same URL a browser would see for the same text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace pebblenook::web {

enum class HostKind { none, domain, ipv4, ipv6, opaque, empty };

struct Url {
  std::string scheme;    // lower case, without ":"
  std::string username;  // percent-encoded
  std::string password;  // percent-encoded
  HostKind host_kind = HostKind::none;
  std::string host;              // serialised: a domain in ASCII, dotted IPv4, "[...]" IPv6, or opaque text
  std::optional<uint16_t> port;  // absent when not given or equal to the scheme's default
  bool has_opaque_path = false;  // "mailto:x", "data:..." and the like
  std::string opaque_path;
  std::vector<std::string> path;  // segments, percent-encoded
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool has_host() const { return host_kind != HostKind::none; }
  bool is_special() const;

  std::string href(bool exclude_fragment = false) const;
  std::string origin() const;  // "null" for opaque origins
  // The parts as a browser's URL object shows them.
  std::string protocol() const { return scheme + ":"; }
  std::string host_and_port() const;
  std::string port_text() const { return port ? std::to_string(*port) : std::string(); }
  std::string pathname() const;
  std::string search() const;  // "" for no query and for an empty one
  std::string hash() const;    // "" for no fragment and for an empty one
};

// Parses `input` as an absolute URL, or as a reference against `base` when one is given. The
// error text says what made the text unusable.
Result<Url> parse_url(std::string_view input, const Url* base = nullptr);
// Parses `base` first; a base that does not parse fails the whole parse.
Result<Url> parse_url(std::string_view input, std::string_view base);

// Host names in their ASCII form (UTS #46 with the options browsers use); an error when the
// name is not a valid internationalised domain name. IPv4 numbers are not recognised here.
Result<std::string> domain_to_ascii(std::string_view domain);

// Parses a host the way the URL parser does for special schemes (IPv6 in brackets, IPv4 in any
// notation browsers accept, domain names through domain_to_ascii) and returns its serialisation.
Result<std::string> parse_special_host(std::string_view input);

// application/x-www-form-urlencoded, as in query strings and HTML forms.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input);
// Encodes one name or value: space as "+", every byte outside A-Z a-z 0-9 * - . _ as %XX.
std::string form_urlencode(std::string_view text);
std::string serialize_form_urlencoded(const std::vector<std::pair<std::string, std::string>>& pairs);

// Decodes %XX escapes into bytes; anything else, including a "%" without two hex digits, is kept.
std::string percent_decode(std::string_view text);

}  // namespace pebblenook::web
