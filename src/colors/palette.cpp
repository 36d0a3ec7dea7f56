/*
 * Finds a picture's dominant colours by averaging it down to at most 48 x 48 pixels, counting
 * those in coarse colour buckets and merging buckets whose averages lie close together.
 * image_palette goes through image_palette_unless_busy, which decodes the bytes and hands the
 * pixels to picture_palette. Calls share no state; each works on its own locals.
 */
#include "colors/palette.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "colors/color_nearness.h"
#include "colors/decode_budget.h"
#include "colors/image_size.h"
#include "colors/resample.h"

namespace pebblenook {

namespace {

constexpr uint32_t kSide = 48;
constexpr float kMergeBelow = 60.0f;
constexpr size_t kMaxColors = 5;
// Pictures up to this many pixels (64 MiB of them decoded) are decoded whole. A larger JPEG comes
// out of libjpeg at 1/2, 1/4 or 1/8 of its size, averaged over its blocks as the box filter would,
// still eight times the 48 x 48 the colours are counted on.
constexpr uint64_t kWholeUpToPixels = 16ull << 20;
constexpr uint32_t kReducedCover = 8;

struct Bucket {
  uint16_t key = 0;
  uint32_t count = 0, sum_r = 0, sum_g = 0, sum_b = 0;
};

struct Kept {
  Rgb color;
  uint32_t total = 0;
};

}  // namespace

std::vector<std::string> picture_palette(const Picture& picture) {
  FitSize size = fit_within(picture.width, picture.height, kSide, kSide);
  Picture small = resample(picture, size.width, size.height, ResampleFilter::Box);

  std::array<Bucket, 4096> buckets{};
  uint32_t opaque = 0;
  for (size_t i = 0; i < small.rgba.size(); i += 4) {
    const uint8_t* px = &small.rgba[i];
    if (px[3] < 128) continue;
    ++opaque;
    // The top four bits of each channel form a 12-bit key, one of 4096: (200, 100, 50) gives 12, 6
    // and 3, so 0xC63.
    uint16_t key = static_cast<uint16_t>((px[0] >> 4) << 8 | (px[1] >> 4) << 4 | (px[2] >> 4));
    Bucket& b = buckets[key];
    b.key = key;
    ++b.count;
    b.sum_r += px[0], b.sum_g += px[1], b.sum_b += px[2];
  }
  if (opaque == 0) return {};

  std::vector<Bucket> used;
  for (const Bucket& b : buckets)
    if (b.count) used.push_back(b);
  std::stable_sort(used.begin(), used.end(), [](const Bucket& a, const Bucket& b) { return a.count > b.count; });

  std::vector<Kept> kept;
  // Strongest buckets come first, so a weaker one joins the first kept colour within reach; that
  // colour stays as it was and only its total grows.
  for (const Bucket& b : used) {
    Rgb average{static_cast<uint8_t>(b.sum_r / b.count), static_cast<uint8_t>(b.sum_g / b.count),
                static_cast<uint8_t>(b.sum_b / b.count)};
    auto near = std::find_if(kept.begin(), kept.end(),
                             [&](const Kept& k) { return redmean_distance(k.color, average) < kMergeBelow; });
    if (near != kept.end())
      near->total += b.count;
    else
      kept.push_back({average, b.count});
  }
  // Merging can change the order: counts 100, 90 and 40 become 100 and 130 when the third joins
  // the second.
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.total > b.total; });

  std::vector<std::string> palette;
  for (const Kept& k : kept) {
    if (palette.size() == kMaxColors) break;
    // Whole numbers keep the limit exact: of 2304 opaque pixels, 139 are enough (13900 >= 13824)
    // and 138 are not.
    if (static_cast<uint64_t>(k.total) * 100 >= static_cast<uint64_t>(opaque) * 6)
      palette.push_back(format_hex_color(k.color));
  }
  return palette;
}

std::optional<std::vector<std::string>> image_palette_unless_busy(std::string_view bytes) {
  auto size = read_image_size(bytes);
  auto picture = [&] {
    // An unreadable size goes to decode_image for its error text; a zero side does too, so
    // fit_within below never divides by zero.
    if (!size || static_cast<uint64_t>(size->width) * size->height <= kWholeUpToPixels) return decode_image(bytes);
    FitSize fit = fit_within(size->width, size->height, kSide, kSide);
    // A 6000 x 4000 JPEG fits as 48 x 32, so 384 x 256 is asked for, which an eighth of its size
    // (750 x 500) still covers.
    return decode_image_at_least(bytes, fit.width * kReducedCover, fit.height * kReducedCover);
  }();
  if (!picture) {
    if (decode_was_busy(picture.error())) return std::nullopt;
    return std::vector<std::string>{};
  }
  return picture_palette(*picture);
}

std::vector<std::string> image_palette(std::string_view bytes) {
  return image_palette_unless_busy(bytes).value_or(std::vector<std::string>{});
}

}  // namespace pebblenook
