#pragma once
// How near two colours are: the redmean difference every colour feature compares against a
// threshold of its own, and the reading of "#rrggbb" colour texts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pebblenook {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// In 32-bit floats throughout, so thresholds compare exactly as the stored palettes were made.
float redmean_distance(Rgb a, Rgb b);

// "#" and six hexadecimal digits of either case, exactly 7 bytes; anything else gives none.
std::optional<Rgb> parse_hex_color(std::string_view text);

// "#" and six lower-case hexadecimal digits.
std::string format_hex_color(Rgb color);

}  // namespace pebblenook
