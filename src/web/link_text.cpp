/*
 * Decodes percent escapes into valid UTF-8 and shortens links; the two cutting functions return
 * views into the caller's text, so a result lives only as long as that text.
 */
#include "web/link_text.h"

#include "text/unicode.h"

namespace pebblenook {

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string percent_decode_lossy(std::string_view text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: "%2F" gives 2 * 16 + 15 = 47, a slash, while a
    // trailing "%4" is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    bytes += text[i];
  }
  // Checked once the bytes are joined, since one character may span several escapes, as in
  // "%C3%A9".
  if (text::is_valid_utf8(bytes)) return bytes;
  std::string out;
  size_t i = 0;
  while (i < bytes.size()) text::append_utf8(out, text::next_char(bytes, i));
  return out;
}

std::string_view cut_at_query(std::string_view text) { return text.substr(0, text.find_first_of("?#")); }

std::string_view trim_suffix_repeatedly(std::string_view text, std::string_view suffix) {
  // An empty suffix matches without shortening anything, so the loop would not end.
  if (suffix.empty()) return text;
  while (text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix)
    text.remove_suffix(suffix.size());
  return text;
}

}  // namespace pebblenook
