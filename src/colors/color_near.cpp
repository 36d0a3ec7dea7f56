/*
 * Walks a palette text in place: is_space_at finds where pieces end, then each piece is parsed as
 * a colour and measured against the target.
 */
#include "colors/color_near.h"

#include "text/unicode.h"

namespace pebblenook {

namespace {
bool is_space_at(std::string_view s, size_t i, size_t& next) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    next = i + 1;
    return c == ' ' || (c >= 0x09 && c <= 0x0d);
  }
  // next_char moves next past the character, so it must start at i.
  next = i;
  return text::is_white_space(text::next_char(s, next));
}
}  // namespace

bool palette_has_near(std::string_view palette, Rgb target, float threshold) {
  size_t i = 0;
  while (i < palette.size()) {
    size_t next;
    if (is_space_at(palette, i, next)) {
      i = next;
      continue;
    }
    // This character is not white space, so the piece holds at least one character and the outer
    // loop moves on.
    size_t start = i;
    while (i < palette.size() && !is_space_at(palette, i, next)) {
      // Not white space: step over the whole character.
      text::next_char(palette, i);
    }
    if (auto c = parse_hex_color(palette.substr(start, i - start)); c && redmean_distance(*c, target) < threshold)
      return true;
  }
  return false;
}

bool color_near(std::string_view palette, std::string_view target) {
  auto t = parse_hex_color(target);
  if (!t) return true;
  return palette_has_near(palette, *t);
}

}  // namespace pebblenook
