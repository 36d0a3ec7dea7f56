#pragma once
// The palette test behind the SQL function color_near: does an item's palette hold a colour near
// the one the user picked.
#include <string_view>

#include "colors/color_nearness.h"

namespace pebblenook {

// A palette colour is near a target when their redmean difference is below this.
inline constexpr float NEAR_COLOR_DISTANCE = 110.0f;

// True when a colour of the palette text (colour texts separated by white space; pieces that are
// not colours are skipped) is nearer the target than the threshold. Reads the text in place and
// stops at the first near colour.
bool palette_has_near(std::string_view palette, Rgb target, float threshold = NEAR_COLOR_DISTANCE);
// The body of SQL color_near: a target that is not a colour text matches every palette.
bool color_near(std::string_view palette, std::string_view target);

}  // namespace pebblenook
