#pragma once
// The uniform borders of a picture (letterbox bars, blank frames, flat backdrops) as fractions of
// its height and width, so that cards can crop them away.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "colors/picture.h"

namespace pebblenook {

// Files from this size on are not decoded for their margins.
inline constexpr uint64_t kMaxMarginFileBytes = 104'857'601;

// Top, right, bottom, left: each 0 or a fraction from 0.015 to 0.2 rounded to thousandths.
std::array<float, 4> picture_margins(const Picture& picture);
// "top right bottom left" in the shortest spellings of the floats, "" when all are 0.
std::string margins_text(const std::array<float, 4>& margins);
// The margins text of an encoded picture; "" when it cannot be decoded (including pictures over
// the decoder's pixel limit); none when the decode budget was busy (to be measured later).
std::optional<std::string> image_margins_text(std::string_view bytes);
// The margins text of a picture file; "" when it cannot be read or is too large to measure; none
// when the decode budget was busy.
std::optional<std::string> file_margins_text(const std::string& path);

}  // namespace pebblenook
