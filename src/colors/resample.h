#pragma once
// Resizing of decoded pictures: the area-averaging (box) filter that palettes and margins use, and
// the linear (triangle) filter that text recognition uses to shrink large pictures.
#include <cstdint>

#include "colors/picture.h"

namespace pebblenook {

enum class ResampleFilter { Box, Triangle };

// Any size to any size, both at least 1. Colours are averaged weighted by alpha, so transparent
// pixels do not bleed their (invisible) colour into their neighbours.
Picture resample(const Picture& source, uint32_t width, uint32_t height, ResampleFilter filter);

// The size that fits width x height into box_w x box_h with the aspect kept; each side is rounded
// to the nearest integer (halves away from zero) and raised to 1 when it comes out 0. Smaller
// pictures grow to fit.
struct FitSize {
  uint32_t width;
  uint32_t height;
};
FitSize fit_within(uint32_t width, uint32_t height, uint32_t box_w, uint32_t box_h);

}  // namespace pebblenook
