/*
 * Resamples tiny pictures whose results can be worked out by hand and compares the bytes. Between
 * them the tests cover area averaging, weighting by alpha, enlarging, and a copy at unchanged
 * size.
 */
#include <gtest/gtest.h>

#include "colors/resample.h"
#include "support/pictures.h"

namespace pebblenook {
namespace {

using testing::paint_picture;
using testing::Rgba;

// Copies the four channels, so that a mismatch prints whole pixels. The braces pick the
// iterator-range constructor, since pointers cannot be vector elements here.
std::vector<uint8_t> at(const Picture& p, uint32_t x, uint32_t y) { return {p.pixel(x, y), p.pixel(x, y) + 4}; }

TEST(Resample, BoxAveragesTheCoveredArea) {
  auto checker = paint_picture(2, 2, [](uint32_t x, uint32_t y) {
    return (x + y) % 2 ? Rgba{200, 0, 0} : Rgba{0, 0, 100};
  });
  // Two of four pixels are red and two blue: 400 / 4 = 100 and 200 / 4 = 50.
  EXPECT_EQ(at(resample(checker, 1, 1, ResampleFilter::Box), 0, 0), (std::vector<uint8_t>{100, 0, 50, 255}));
  // 3 -> 2: the middle source pixel is shared half and half.
  auto row = paint_picture(3, 1, [](uint32_t x, uint32_t) { return Rgba{static_cast<uint8_t>(x * 90), 0, 0}; });
  auto two = resample(row, 2, 1, ResampleFilter::Box);
  EXPECT_EQ(two.pixel(0, 0)[0], 30);   // (0 * 1 + 90 * 0.5) / 1.5
  EXPECT_EQ(two.pixel(1, 0)[0], 150);  // (90 * 0.5 + 180 * 1) / 1.5
}

// A plain average would give 128, 0, 128. Weighted by alpha, the clear red adds nothing to the
// colour, and alpha 127.5 rounds up to 128.
TEST(Resample, TransparentColoursDoNotBleed) {
  auto half = paint_picture(2, 1, [](uint32_t x, uint32_t) { return x ? Rgba{0, 0, 255, 255} : Rgba{255, 0, 0, 0}; });
  for (auto filter : {ResampleFilter::Box, ResampleFilter::Triangle})
    EXPECT_EQ(at(resample(half, 1, 1, filter), 0, 0), (std::vector<uint8_t>{0, 0, 255, 128}));
}

TEST(Resample, EnlargingAndSameSize) {
  auto one = testing::solid_picture(1, 1, {9, 8, 7});
  auto big = resample(one, 48, 48, ResampleFilter::Box);
  EXPECT_EQ(big.width, 48u);
  EXPECT_EQ(at(big, 47, 47), (std::vector<uint8_t>{9, 8, 7, 255}));
  auto gradient = paint_picture(8, 1, [](uint32_t x, uint32_t) { return Rgba{static_cast<uint8_t>(x * 30), 0, 0}; });
  // At equal size the triangle filter must give neighbours no weight, so the bytes match exactly.
  EXPECT_EQ(resample(gradient, 8, 1, ResampleFilter::Triangle).rgba, gradient.rgba);
  // Shrinking a gradient by two with the triangle filter keeps it rising and inside its range.
  auto half = resample(gradient, 4, 1, ResampleFilter::Triangle);
  for (uint32_t x = 1; x < 4; ++x) EXPECT_GT(half.pixel(x, 0)[0], half.pixel(x - 1, 0)[0]);
  // 210 is the brightest source value, 7 * 30.
  EXPECT_LE(half.pixel(3, 0)[0], 210);
}

}  // namespace
}  // namespace pebblenook
