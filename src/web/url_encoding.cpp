// Percent-encoding of URL parts and the application/x-www-form-urlencoded format.
#include "text/unicode.h"
#include "web/url_internal.h"

namespace pebblenook::web {
namespace detail {

// Decides which characters must be escaped in each part of a URL, writes and reads %XX escapes,
// and converts form data to and from name and value pairs. The URL and host parsers call
// append_encoded for single code points. The form functions use their own rule, with "+" for a
// space. In the set test, each early return ends one set, so the order of the lines matters. "%"
// is escaped only in the component and form sets, so escapes already present elsewhere pass
// through unchanged.
bool in_encode_set(char32_t c, EncodeSet set) {
  if (c <= 0x1F || c > 0x7E) return true;
  if (set == EncodeSet::c0_control) return false;
  if (set == EncodeSet::fragment) return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
  // The remaining sets nest: query ⊂ special_query and query ⊂ path ⊂ userinfo ⊂ component ⊂ form.
  if (c == ' ' || c == '"' || c == '#' || c == '<' || c == '>') return true;
  if (set == EncodeSet::query) return false;
  if (set == EncodeSet::special_query) return c == '\'';
  if (c == '?' || c == '`' || c == '{' || c == '}') return true;
  if (set == EncodeSet::path) return false;
  if (c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|') return true;
  if (set == EncodeSet::userinfo) return false;
  if ((c >= '$' && c <= '&') || c == '+' || c == ',') return true;
  if (set == EncodeSet::component) return false;
  return c == '!' || (c >= '\'' && c <= ')') || c == '~';
}

// Escapes the UTF-8 bytes one by one, so U+00E9 becomes "%C3%A9". The cast for plain characters
// loses nothing, because in_encode_set returns true for everything above 0x7E.
void append_encoded(std::string& out, char32_t c, EncodeSet set) {
  if (!in_encode_set(c, set)) {
    out += static_cast<char>(c);
    return;
  }
  std::string bytes;
  text::append_utf8(bytes, c);
  static const char* hex = "0123456789ABCDEF";
  for (unsigned char b : bytes) {
    out += '%';
    out += hex[b >> 4];
    out += hex[b & 15];
  }
}

}  // namespace detail

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a final "%4" is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_digit(text[i + 1]), lo = hex_digit(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input) {
  std::vector<std::pair<std::string, std::string>> pairs;
  auto decode = [](std::string_view s) {
    // Plus signs are replaced before the escapes are decoded; the other way round, "%2B" would end
    // up as a space instead of "+".
    std::string plus_as_space(s);
    for (char& c : plus_as_space)
      if (c == '+') c = ' ';
    // Bytes that are not UTF-8 become U+FFFD, as browsers decode form data.
    return text::to_utf8(text::to_u32(percent_decode(plus_as_space)));
  };
  size_t start = 0;
  // After the last piece start becomes size + 1, which ends the loop.
  while (start <= input.size()) {
    size_t amp = input.find('&', start);
    if (amp == std::string_view::npos) amp = input.size();
    std::string_view piece = input.substr(start, amp - start);
    // Empty pieces, as in "a&&b", give no pair. Only the first "=" splits: "a&b=1=2" gives ("a",
    // "") and ("b", "1=2").
    if (!piece.empty()) {
      size_t eq = piece.find('=');
      std::string_view name = piece.substr(0, eq);
      std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
      pairs.emplace_back(decode(name), decode(value));
    }
    start = amp + 1;
  }
  return pairs;
}

std::string form_urlencode(std::string_view text) {
  std::string out;
  static const char* hex = "0123456789ABCDEF";
  // Works on bytes, so "é" in UTF-8 becomes "%C3%A9".
  for (unsigned char c : text) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
                 c == '.' || c == '_';
    if (plain) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string serialize_form_urlencoded(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Each pair writes at least "=", so out is empty only before the first one.
    if (!out.empty()) out += '&';
    out += form_urlencode(name);
    out += '=';
    out += form_urlencode(value);
  }
  return out;
}

}  // namespace pebblenook::web
