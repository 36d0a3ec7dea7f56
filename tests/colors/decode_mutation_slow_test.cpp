// Damaged pictures of every format, made by flipping and cutting bytes of good ones with a fixed
// seed: decoding must fail or succeed cleanly, never crash or read outside the input.
#include <gtest/gtest.h>

#include <random>

#include "colors/palette.h"
#include "colors/picture.h"
#include "support/pictures.h"

namespace pebblenook {
namespace {

using namespace testing;

std::string bmp32(const Picture& p) {
  std::string dib;
  put_u32(dib, 40);
  put_u32(dib, p.width);
  put_u32(dib, p.height);
  put_u16(dib, 1);
  put_u16(dib, 32);
  // Compression, image size, two resolutions and two colour counts, all zero: plain pixels without
  // a palette.
  for (int i = 0; i < 6; ++i) put_u32(dib, 0);
  for (size_t i = 0; i < p.rgba.size(); i += 4)
    dib += {char(p.rgba[i + 2]), char(p.rgba[i + 1]), char(p.rgba[i]), char(p.rgba[i + 3])};
  std::string out = "BM";
  put_u32(out, static_cast<uint32_t>(14 + dib.size()));
  put_u32(out, 0);
  // The pixels start right after the 14-byte file header and the 40-byte info header.
  put_u32(out, 54);
  return out + dib;
}

// Wraps one image as a single-entry icon. The entry is declared 16 x 16, as the test's picture is,
// and its data starts at 22: 6 bytes of header and 16 of directory.
std::string ico_of(const std::string& entry) {
  std::string out("\0\0\1\0\1\0", 6);
  out += std::string("\x10\x10\0\0", 4);
  put_u16(out, 1);
  put_u16(out, 32);
  put_u32(out, static_cast<uint32_t>(entry.size()));
  put_u32(out, 22);
  return out + entry;
}

TEST(DecodeMutations, NeverCrash) {
  Picture p = paint_picture(16, 16, [](uint32_t x, uint32_t y) {
    return Rgba{static_cast<uint8_t>(x * 16), static_cast<uint8_t>(y * 16), 90, static_cast<uint8_t>(x < 4 ? 0 : 255)};
  });
  // Kept apart because it serves twice: whole as a BMP, and without its 14-byte file header as the
  // bare DIB an icon holds.
  std::string bmp = bmp32(p);
  std::vector<std::string> seeds = {png_bytes(p), jpeg_bytes(p),          webp_bytes(p),       gif_bytes(p, true),
                                    bmp,          ico_of(bmp.substr(14)), ico_of(png_bytes(p))};
  // One generator runs through every seed and round, so a failure repeats, but adding or
  // reordering seeds changes the damage done to the later ones.
  std::mt19937 rng(20261216);
  for (const std::string& seed : seeds) {
    for (int round = 0; round < 400; ++round) {
      std::string bytes = seed;
      int flips = 1 + static_cast<int>(rng() % 8);
      for (int i = 0; i < flips; ++i) bytes[rng() % bytes.size()] = static_cast<char>(rng());
      // About a quarter of the rounds also cut the file, to between 0 and size - 1 bytes, so empty
      // input can occur.
      if (rng() % 4 == 0) bytes.resize(rng() % bytes.size());
      auto decoded = decode_image(bytes);
      if (decoded) {
        EXPECT_EQ(decoded->rgba.size(), static_cast<size_t>(decoded->width) * decoded->height * 4);
      }
      image_palette(bytes);
    }
  }
}

}  // namespace
}  // namespace pebblenook
