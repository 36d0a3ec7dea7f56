/*
 * Resizes pictures in two passes, first across the rows and then down the columns, with weights
 * that taps_for works out once per axis. Colours travel multiplied by alpha between the passes and
 * are divided by it at the end. fit_within is separate arithmetic for choosing the target size
 * beforehand.
 */
#include "colors/resample.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pebblenook {

namespace {

struct Tap {
  uint32_t index;
  float weight;
};

// For each destination position, the source positions it reads and their weights (summing to 1).
std::vector<std::vector<Tap>> taps_for(uint32_t src, uint32_t dst, ResampleFilter filter) {
  std::vector<std::vector<Tap>> taps(dst);
  double scale = static_cast<double>(src) / dst;
  for (uint32_t i = 0; i < dst; ++i) {
    auto& list = taps[i];
    double total = 0;
    if (filter == ResampleFilter::Box) {
      // The destination pixel covers [lo, hi) of the source; each source pixel counts by overlap.
      double lo = i * scale, hi = (i + 1) * scale;
      // Shrinking 5 to 2 has a scale of 2.5: position 0 covers [0, 2.5) with overlaps 1, 1 and
      // 0.5, which end as 0.4, 0.4 and 0.2.
      auto first = static_cast<uint32_t>(std::floor(lo));
      auto last = std::min(src, static_cast<uint32_t>(std::ceil(hi)));
      for (uint32_t j = first; j < last; ++j) {
        double w = std::min<double>(hi, j + 1) - std::max<double>(lo, j);
        if (w > 1e-12) list.push_back({j, static_cast<float>(w)}), total += w;
      }
    } else {
      // When shrinking, the triangle widens with the scale so that no source pixel is skipped;
      // when enlarging, it reaches one pixel to each side and interpolates between neighbours.
      double support = std::max(scale, 1.0);
      double center = (i + 0.5) * scale;
      auto first = static_cast<int64_t>(std::floor(center - support));
      auto last = static_cast<int64_t>(std::ceil(center + support));
      for (int64_t j = std::max<int64_t>(first, 0); j <= std::min<int64_t>(last, src - 1); ++j) {
        double w = 1.0 - std::abs((j + 0.5 - center) / support);
        if (w > 0) list.push_back({static_cast<uint32_t>(j), static_cast<float>(w)}), total += w;
      }
      if (list.empty()) {
        auto nearest = static_cast<uint32_t>(std::clamp<int64_t>(static_cast<int64_t>(center), 0, src - 1));
        list.push_back({nearest, 1.0f}), total = 1;
      }
    }
    // This also makes up for triangle taps cut off at the borders, where edge pixels would
    // otherwise lose alpha.
    for (auto& tap : list) tap.weight = static_cast<float>(tap.weight / total);
  }
  return taps;
}

}  // namespace

Picture resample(const Picture& source, uint32_t width, uint32_t height, ResampleFilter filter) {
  // The copy shares the source's budget_share, whereas a resized picture starts with an empty one.
  if (width == source.width && height == source.height) return source;
  auto across = taps_for(source.width, width, filter);
  auto down = taps_for(source.height, height, filter);

  // Horizontal pass straight from the source rows into a premultiplied float buffer of the new
  // width, so a large source never exists as floats in full.
  std::vector<float> mid(static_cast<size_t>(width) * source.height * 4);
  for (uint32_t y = 0; y < source.height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (const Tap& tap : across[x]) {
        const uint8_t* px = source.pixel(tap.index, y);
        // Opaque red averaged with transparent green at 0.5 each sums to red 255 * 127.5 and alpha
        // 127.5; the division below gives back pure red, with alpha rounded to 128.
        float a = px[3] * tap.weight;
        acc[0] += px[0] * a, acc[1] += px[1] * a, acc[2] += px[2] * a, acc[3] += a;
      }
      std::copy(acc, acc + 4, &mid[(static_cast<size_t>(y) * width + x) * 4]);
    }
  }
  Picture out;
  out.width = width;
  out.height = height;
  out.rgba.resize(static_cast<size_t>(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (const Tap& tap : down[y]) {
        const float* m = &mid[(static_cast<size_t>(tap.index) * width + x) * 4];
        for (int c = 0; c < 4; ++c) acc[c] += m[c] * tap.weight;
      }
      uint8_t* px = out.pixel(x, y);
      float alpha = std::clamp(acc[3], 0.0f, 255.0f);
      px[3] = static_cast<uint8_t>(std::lround(alpha));
      // With no alpha there is no colour to recover, so the channels become 0 instead of being
      // divided by zero.
      for (int c = 0; c < 3; ++c)
        px[c] = alpha > 0 ? static_cast<uint8_t>(std::lround(std::clamp(acc[c] / acc[3], 0.0f, 255.0f))) : 0;
    }
  }
  return out;
}

FitSize fit_within(uint32_t width, uint32_t height, uint32_t box_w, uint32_t box_h) {
  // The tighter side decides: 1000 x 5 in a 48 x 48 box has the factor 0.048, giving 48 x 0.24,
  // and the 0.24 is raised to 1.
  double factor = std::min(static_cast<double>(box_w) / width, static_cast<double>(box_h) / height);
  auto side = [&](uint32_t v) {
    double r = std::round(v * factor);  // std::round takes halves away from zero
    return r < 1 ? 1u : static_cast<uint32_t>(r);
  };
  return {side(width), side(height)};
}

}  // namespace pebblenook
