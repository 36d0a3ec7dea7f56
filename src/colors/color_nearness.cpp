/*
 * Measures the distance between two colours and converts colours from and to hex texts.
 */
#include "colors/color_nearness.h"

#include <cmath>

namespace pebblenook {

float redmean_distance(Rgb a, Rgb b) {
  float rmean = (static_cast<float>(a.r) + static_cast<float>(b.r)) * 0.5f;
  float dr = static_cast<float>(a.r) - static_cast<float>(b.r);
  float dg = static_cast<float>(a.g) - static_cast<float>(b.g);
  float db = static_cast<float>(a.b) - static_cast<float>(b.b);
  // The redder the pair, the more red counts (weight 2 to about 3) and the less blue does (about 3
  // to 2); green stays at 4. Black against white has rmean 127.5 and weights 2.498, 4 and 2.498,
  // which gives about 764.8.
  return std::sqrt((2.0f + rmean * 0.00390625f) * dr * dr + 4.0f * dg * dg +
                   (2.0f + (255.0f - rmean) * 0.00390625f) * db * db);
}

std::optional<Rgb> parse_hex_color(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  uint8_t channels[3];
  for (int i = 0; i < 3; ++i) {
    int hi = digit(text[1 + i * 2]), lo = digit(text[2 + i * 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // Both digits are at most 15, so the sum fits a byte: "a0" gives 10 * 16 + 0 = 160.
    channels[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return Rgb{channels[0], channels[1], channels[2]};
}

std::string format_hex_color(Rgb color) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out = "#";
  for (uint8_t v : {color.r, color.g, color.b}) {
    out += digits[v >> 4];
    out += digits[v & 15];
  }
  return out;
}

}  // namespace pebblenook
