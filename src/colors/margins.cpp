#include "colors/margins.h"

#include <sys/stat.h>

#include <charconv>
#include <cmath>

#include "colors/color_nearness.h"
#include "colors/decode_budget.h"
#include "colors/resample.h"
#include "core/files.h"

namespace pebblenook {
namespace {

constexpr uint32_t kSide = 200;
constexpr float kNearDistance = 30.0f;

struct Rgb8 {
  std::vector<Rgb> pixels;
  uint32_t width = 0, height = 0;
  Rgb at(uint32_t x, uint32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Uniform lines from one edge inwards, at most `cap`. `line(i, k)` is pixel k of the i-th line
// from the edge; each line has `length` pixels.
template <class Pixel>
uint32_t uniform_lines(uint32_t cap, uint32_t length, Pixel line) {
  uint64_t sum[3] = {0, 0, 0};
  for (uint32_t k = 0; k < length; ++k) {
    Rgb p = line(0, k);
    sum[0] += p.r;
    sum[1] += p.g;
    sum[2] += p.b;
  }
  Rgb reference{static_cast<uint8_t>(sum[0] / length), static_cast<uint8_t>(sum[1] / length),
                static_cast<uint8_t>(sum[2] / length)};
  // A line is uniform when at least 97 % of its pixels are close to the reference, and the others
  // are specks (a pixel alone) or touch an end of the line (a corner of the picture). Two or more
  // pixels side by side inside the line are a mark of the picture: the stroke of a lone heading on
  // a page is less than 3 % of a column, and the border must stop before it, not run through it.
  uint32_t count = 0;
  while (count < cap) {
    uint64_t close = 0;
    uint32_t run = 0;  // far pixels in a row so far
    bool mark = false;
    for (uint32_t k = 0; k < length; ++k) {
      if (redmean_distance(line(count, k), reference) < kNearDistance) {
        ++close;
        if (run >= 2 && run < k) mark = true;  // a run that began after the line's first pixel
        run = 0;
      } else {
        ++run;
      }
    }
    if (mark || close * 100 < static_cast<uint64_t>(length) * 97) break;
    ++count;
  }
  return count;
}

float side_fraction(uint32_t count, uint32_t size) {
  float f = static_cast<float>(count) / static_cast<float>(size);
  if (f < 0.015f) return 0.0f;
  return std::round(f * 1000.0f) / 1000.0f;
}

}  // namespace

std::array<float, 4> picture_margins(const Picture& picture) {
  std::array<float, 4> out{0, 0, 0, 0};
  if (picture.width == 0 || picture.height == 0) return out;
  FitSize size = fit_within(picture.width, picture.height, kSide, kSide);
  Picture small = resample(picture, size.width, size.height, ResampleFilter::Box);
  const uint32_t w = small.width, h = small.height;
  if (w < 8 || h < 8) return out;
  // Alpha is dropped, not blended: a transparent border counts as the colour under it.
  Rgb8 px;
  px.width = w;
  px.height = h;
  px.pixels.reserve(static_cast<size_t>(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* p = small.pixel(x, y);
      px.pixels.push_back({p[0], p[1], p[2]});
    }
  uint32_t top = uniform_lines(h / 5, w, [&](uint32_t i, uint32_t k) { return px.at(k, i); });
  uint32_t right = uniform_lines(w / 5, h, [&](uint32_t i, uint32_t k) { return px.at(w - 1 - i, k); });
  uint32_t bottom = uniform_lines(h / 5, w, [&](uint32_t i, uint32_t k) { return px.at(k, h - 1 - i); });
  uint32_t left = uniform_lines(w / 5, h, [&](uint32_t i, uint32_t k) { return px.at(i, k); });
  return {side_fraction(top, h), side_fraction(right, w), side_fraction(bottom, h), side_fraction(left, w)};
}

std::string margins_text(const std::array<float, 4>& margins) {
  bool any = false;
  for (float m : margins) any = any || m > 0;
  if (!any) return "";
  std::string text;
  for (float m : margins) {
    char buf[32];
    auto end = std::to_chars(buf, buf + sizeof buf, m).ptr;
    if (!text.empty()) text += ' ';
    text.append(buf, end);
  }
  return text;
}

std::optional<std::string> image_margins_text(std::string_view bytes) {
  auto picture = decode_image(bytes);
  if (!picture) {
    if (decode_was_busy(picture.error())) return std::nullopt;
    return "";
  }
  return margins_text(picture_margins(*picture));
}

std::optional<std::string> file_margins_text(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || static_cast<uint64_t>(st.st_size) >= kMaxMarginFileBytes) return "";
  auto bytes = read_file_bytes(path);
  if (!bytes || bytes->size() >= kMaxMarginFileBytes) return "";
  return image_margins_text(*bytes);
}

}  // namespace pebblenook
