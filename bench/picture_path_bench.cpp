// What preparing one picture for the vision model costs: a 24-megapixel camera JPEG (6000 x 4000,
// generated with a fixed seed) decoded, shrunk to fit 768 x 768 and encoded at quality 75, as the
// picture descriptions job does it; with --full 1 the JPEG is decoded at its whole size first.
// pebblenook-bench picture-path [--width W] [--height H] [--runs R] [--full 1]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench.h"
#include "colors/jpeg_encode.h"
#include "colors/model_picture.h"
#include "colors/resample.h"

namespace pebblenook::bench {
namespace {

// Smooth gradients with grain, so the JPEG has the detail (and the size) of a photograph.
Picture photo_like(uint32_t width, uint32_t height) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.rgba.resize(static_cast<size_t>(width) * height * 4);
  std::mt19937 rng(20260101);
  std::uniform_int_distribution<int> grain(-12, 12);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* px = picture.pixel(x, y);
      int base[3] = {static_cast<int>(x * 200 / width), static_cast<int>(y * 180 / height),
                     static_cast<int>((x + y) * 120 / (width + height)) + 60};
      for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(std::clamp(base[c] + grain(rng), 0, 255));
      px[3] = 255;
    }
  return picture;
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

int run(const std::vector<std::string>& args) {
  const auto width = static_cast<uint32_t>(option_int(args, "--width", 6000));
  const auto height = static_cast<uint32_t>(option_int(args, "--height", 4000));
  const int runs = static_cast<int>(option_int(args, "--runs", 7));
  const bool full = option_int(args, "--full", 0) != 0;
  auto source = encode_jpeg(photo_like(width, height), 92);
  if (!source) {
    std::fprintf(stderr, "could not make the source picture: %s\n", source.error().c_str());
    return 1;
  }

  std::vector<double> decode_ms, shrink_ms, encode_ms, total_ms;
  size_t sent_bytes = 0;
  double decoded_mb = 0;
  uint32_t sent_w = 0, sent_h = 0;
  for (int r = 0; r < runs; ++r) {
    auto start = std::chrono::steady_clock::now();
    const FitSize fit = fit_within(width, height, MODEL_PICTURE_SIDE, MODEL_PICTURE_SIDE);
    auto decoded = full ? decode_image(*source) : decode_image_at_least(*source, fit.width, fit.height);
    if (!decoded) {
      std::fprintf(stderr, "decode failed: %s\n", decoded.error().c_str());
      return 1;
    }
    decode_ms.push_back(ms_since(start));
    decoded_mb = decoded->rgba.size() / 1048576.0;
    auto step = std::chrono::steady_clock::now();
    Picture shrunk = resample(*decoded, fit.width, fit.height, ResampleFilter::Box);
    shrink_ms.push_back(ms_since(step));
    step = std::chrono::steady_clock::now();
    auto jpeg = encode_jpeg(shrunk, MODEL_PICTURE_QUALITY);
    if (!jpeg) {
      std::fprintf(stderr, "encode failed: %s\n", jpeg.error().c_str());
      return 1;
    }
    encode_ms.push_back(ms_since(step));
    total_ms.push_back(ms_since(start));
    sent_bytes = jpeg->size(), sent_w = shrunk.width, sent_h = shrunk.height;
  }
  std::printf(
      "{\"bench\":\"picture-path\",\"width\":%u,\"height\":%u,\"source_bytes\":%zu,\"runs\":%d,\"full\":%s,"
      "\"decode_ms\":%.1f,\"shrink_ms\":%.1f,\"encode_ms\":%.1f,\"total_ms\":%.1f,"
      "\"decoded_mb\":%.1f,\"sent_width\":%u,\"sent_height\":%u,\"sent_bytes\":%zu}\n",
      width, height, source->size(), runs, full ? "true" : "false", median(decode_ms), median(shrink_ms),
      median(encode_ms), median(total_ms), decoded_mb, sent_w, sent_h, sent_bytes);
  return 0;
}

Registration reg("picture-path", run);

}  // namespace
}  // namespace pebblenook::bench
