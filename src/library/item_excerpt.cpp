/*
 * Turns the whole text into plain text first, then walks its lines until one is non-empty after
 * trimming.
 */
#include "library/item_excerpt.h"

#include "markdown/plain_text.h"
#include "text/unicode.h"

namespace pebblenook {

namespace {

constexpr size_t kExcerptChars = 100;

}  // namespace

std::string item_excerpt(std::string_view text, std::string_view name) {
  std::string plain = markdown_to_plain(text);
  std::erase(plain, '\\');
  std::string_view rest = plain;
  while (true) {
    size_t end = rest.find('\n');
    // Without a line feed, end is npos and substr takes the rest.
    std::string_view line = rest.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = text::trim(line);
    if (!line.empty()) {
      size_t i = 0, count = 0;
      while (i < line.size() && count < kExcerptChars) {
        text::next_char(line, i);
        ++count;
      }
      // i advances by whole characters, so the cut splits none; a line of exactly 100 ends here
      // without an ellipsis.
      if (i >= line.size()) return std::string(line);
      return std::string(text::trim_end(line.substr(0, i))) + "\u2026";
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return "Post by " + std::string(name);
}

}  // namespace pebblenook
