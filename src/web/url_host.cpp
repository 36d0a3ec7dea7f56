// Hosts of URLs: IPv4 in every notation browsers accept, IPv6, internationalised domain names
// through ICU's UTS #46 implementation, and the opaque hosts of non-special schemes.
#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>

#include "text/unicode.h"
#include "web/url_internal.h"

namespace pebblenook::web {
namespace {

using detail::ParsedHost;

// Turns the host text of a URL into a kind and one serialised form, so that different spellings of
// a host compare equal. parse_host picks the route: brackets mean IPv6, non-special schemes get an
// opaque host, and the rest is percent-decoded and passed through domain_to_ascii. Only the
// resulting ASCII name is tested for a numeric last label, which sends it to parse_ipv4 or leaves
// it a domain. The steps have to keep this order, because decoding and mapping can produce digits,
// dots or forbidden characters.
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a character that is_ascii_hex accepts; others give meaningless values.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool is_forbidden_host_char(unsigned char c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}

// Stricter than for opaque hosts: "%" is refused because domains have already been decoded by the
// time of this check.
bool is_forbidden_domain_char(unsigned char c) {
  return is_forbidden_host_char(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Numbers too big for any address saturate; the callers only need to know they are too big.
constexpr uint64_t kTooBig = uint64_t{1} << 40;

// Reads one part as hexadecimal after "0x", octal after another leading "0", and decimal
// otherwise. "0x10" is 16, "010" is 8, a bare "0x" is 0, and "08" has no value because 8 is not an
// octal digit.
std::optional<uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  uint64_t value = 0;
  for (char c : s) {
    int digit;
    if (radix == 16) {
      if (!is_ascii_hex(c)) return std::nullopt;
      digit = hex_value(c);
    } else {
      if (!is_ascii_digit(c) || c - '0' >= radix) return std::nullopt;
      digit = c - '0';
    }
    // Below 2^40 one more digit cannot overflow 64 bits. Once reached, the value stays at 2^40 or
    // more, above every limit the callers test.
    value = value >= kTooBig ? kTooBig : value * radix + digit;
  }
  return value;
}

// Returns at least one part, which may be empty, so callers can use back() at once.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

bool ends_in_a_number(std::string_view s) {
  auto parts = split_dots(s);
  // One trailing dot is allowed, so "1.2.3.4." still counts as an address.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  // Digits alone decide, even where the number is malformed: "a.08" goes to parse_ipv4 and fails
  // there instead of passing as a domain.
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

Result<ParsedHost> parse_ipv4(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return make_error("invalid IPv4 address");
  std::vector<uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return make_error("invalid IPv4 address");
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return make_error("invalid IPv4 address");
  // The last number fills all the bytes the earlier ones leave. "127.1" has two parts, so the last
  // may go up to 2^24 - 1, and the address is 1 + (127 << 24), or 127.0.0.1.
  uint64_t limit = uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return make_error("invalid IPv4 address");
  uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", unsigned(address >> 24), unsigned((address >> 16) & 255),
                unsigned((address >> 8) & 255), unsigned(address & 255));
  return ParsedHost{HostKind::ipv4, buf};
}

// Takes the text between the brackets, fills eight 16-bit pieces and writes them back in the
// shortest form, so "0:0:0:0:0:0:0:1" and "::1" both give "[::1]".
Result<ParsedHost> parse_ipv6(std::string_view s) {
  auto fail = [] { return make_error("invalid IPv6 address"); };
  std::array<uint16_t, 8> address{};
  size_t piece = 0;
  std::optional<size_t> compress;
  size_t p = 0;
  auto at = [&](size_t i) -> int { return i < s.size() ? static_cast<unsigned char>(s[i]) : -1; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail();
    p += 2;
    // compress is the index just after the "::", which itself uses up one piece that stays zero.
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return fail();
    if (at(p) == ':') {
      // A second "::" would leave the lengths of both gaps undecided.
      if (compress) return fail();
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    size_t length = 0;
    while (length < 4 && at(p) != -1 && is_ascii_hex(static_cast<char>(at(p)))) {
      value = value * 16 + hex_value(static_cast<char>(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return fail();
      // The digits just read as hexadecimal were the first IPv4 number, so go back and read them
      // again as decimal.
      p -= length;
      // The IPv4 tail fills two pieces, so it can start at piece 6 at the latest.
      if (piece > 6) return fail();
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4)
            ++p;
          else
            return fail();
        }
        if (at(p) == -1 || !is_ascii_digit(static_cast<char>(at(p)))) return fail();
        while (at(p) != -1 && is_ascii_digit(static_cast<char>(at(p)))) {
          int number = at(p) - '0';
          if (ipv4_piece == -1)
            ipv4_piece = number;
          else if (ipv4_piece == 0)
            return fail();
          else
            ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return fail();
          ++p;
        }
        // Two numbers share a piece: 192 and 168 give 192 * 256 + 168, or c0a8.
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return fail();
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single trailing colon, as in "1:", is an error.
      if (at(p) == -1) return fail();
    } else if (at(p) != -1) {
      return fail();
    }
    address[piece] = static_cast<uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // Moves the pieces after the "::" to the end, last one first. "1::2" leaves 1 at index 0 and 2
    // at index 2, with compress 2 and piece 3; the one swap puts 2 at index 7 and a zero in its
    // place.
    size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return fail();
  }

  // The first longest run of two or more zero pieces becomes "::".
  std::optional<size_t> run_start;
  // Starting at 1 keeps a lone zero piece as "0", and the strict comparison below keeps the first
  // of two equal runs.
  size_t best_len = 1;
  for (size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_len) {
      best_len = j - i;
      run_start = i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore_zero = false;
  for (size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (run_start == i) {
      // After an earlier piece its ":" is already written, so one more completes the "::".
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "%x", address[i]);
    out += buf;
    if (i != 7) out += ':';
  }
  out += ']';
  return ParsedHost{HostKind::ipv6, std::move(out)};
}

// Opaque hosts are neither decoded nor lower-cased. An empty text is accepted; the URL parser
// turns it into an empty host.
Result<ParsedHost> parse_opaque_host(std::string_view s) {
  for (unsigned char c : s)
    if (is_forbidden_host_char(c)) return make_error("invalid host character");
  std::string out;
  size_t i = 0;
  while (i < s.size()) detail::append_encoded(out, text::next_char(s, i), detail::EncodeSet::c0_control);
  return ParsedHost{HostKind::opaque, std::move(out)};
}

// Opened once, on first use, and shared from then on. If opening fails, the null result is kept as
// well, and domain_to_ascii reports it on each call that needs IDNA.
const UIDNA* uts46() {
  // The options browsers use: no STD3 rules and no DNS length checks, which is why those error
  // bits are ignored below; hyphen errors are ignored too (CheckHyphens is off).
  static const std::unique_ptr<UIDNA, void (*)(UIDNA*)> idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* p = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
        &status);
    return std::unique_ptr<UIDNA, void (*)(UIDNA*)>(U_SUCCESS(status) ? p : nullptr, uidna_close);
  }();
  return idna.get();
}

constexpr uint32_t kIgnoredIdnaErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                        UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                        UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// Plain ASCII names can skip ICU. Labels starting with "xn--" in either case cannot, since their
// encoded content has to be validated; "| 0x20" folds the two letters to lower case.
bool needs_idna(std::string_view domain) {
  for (unsigned char c : domain)
    if (c >= 0x80) return true;
  for (auto label : split_dots(domain)) {
    if (label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' && label[2] == '-' && label[3] == '-')
      return true;
  }
  return false;
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
  std::string result;
  if (!needs_idna(domain)) {
    result.assign(domain);
    for (char& c : result)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  } else {
    const UIDNA* idna = uts46();
    if (!idna) return make_error("international domain names are not available");
    std::string input = text::to_utf8(text::to_u32(domain));  // ill-formed bytes become U+FFFD
    // A first guess at the size; if it is too small, ICU reports the length needed and the call is
    // repeated.
    result.resize(input.size() * 4 + 64);
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = uidna_nameToASCII_UTF8(idna, input.data(), static_cast<int32_t>(input.size()), result.data(),
                                       static_cast<int32_t>(result.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      result.resize(n);
      // ICU functions return at once when status already holds a failure, so it must be reset
      // before the second call.
      status = U_ZERO_ERROR;
      info = UIDNA_INFO_INITIALIZER;
      n = uidna_nameToASCII_UTF8(idna, input.data(), static_cast<int32_t>(input.size()), result.data(),
                                 static_cast<int32_t>(result.size()), &info, &status);
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredIdnaErrors) != 0)
      return make_error("invalid international domain name");
    result.resize(n);
  }
  // Tested after the mapping, which can remove characters: a name made only of soft hyphens
  // (U+00AD) ends up empty.
  if (result.empty()) return make_error("empty host");
  // Also catches characters that were written as escapes: "a%2Fb" arrives here as "a/b" and is
  // refused.
  for (unsigned char c : result)
    if (is_forbidden_domain_char(c)) return make_error("invalid domain character");
  return result;
}

namespace detail {

Result<ParsedHost> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    // "[]" passes this test and fails in parse_ipv6, which finds no pieces.
    if (input.back() != ']' || input.size() < 2) return make_error("invalid IPv6 address");
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (is_opaque) return parse_opaque_host(input);
  if (input.empty()) return make_error("empty host");
  auto ascii = domain_to_ascii(percent_decode(input));
  if (!ascii) return Error{ascii.error()};
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ParsedHost{HostKind::domain, std::move(*ascii)};
}

}  // namespace detail

Result<std::string> parse_special_host(std::string_view input) {
  auto host = detail::parse_host(input, false);
  if (!host) return Error{host.error()};
  return std::move(host->text);
}

}  // namespace pebblenook::web
