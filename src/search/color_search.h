#pragma once
// Colours to pick in the filter panel: how many items are near each of a list of colours, and up
// to twelve swatches that summarise the colours of the whole library, ordered by hue.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "colors/color_nearness.h"
#include "core/result.h"

namespace pebblenook {

struct Library;

inline constexpr size_t kMaxColorCounts = 256;
inline constexpr size_t kMaxSwatches = 12;

struct ColorSwatch {
  std::string hex;
  uint64_t count = 0;
};

// Low chroma, or low saturation for its lightness.
bool is_greyish(Rgb color);
// Hue in degrees turned by 15 (reds from 345 degrees first); greys after every hue, lighter first
// (1000 for white to 1100 for black). A text that is not a colour counts as black.
float color_hue_sort_key(std::string_view color_text);

// For each text, the number of items with a palette colour near it (0 for a text that is not a
// colour). "too many colors" past kMaxColorCounts texts; else the database's error text.
Result<std::vector<uint64_t>> color_counts_query(const Library& library, const std::vector<std::string>& colors);
Result<std::vector<ColorSwatch>> color_swatches_query(const Library& library);

}  // namespace pebblenook
