/*
 * Paints small pictures whose colour shares are known exactly, encodes them as PNG, which loses
 * nothing, and compares the hex colours that image_palette returns, order included. Most tables
 * use 48 by 48 pictures, which already fill the box that fit_within is tested with, so their pixel
 * counts carry straight into the expected shares.
 */
#include <gtest/gtest.h>

#include "colors/palette.h"
#include "colors/resample.h"
#include "support/pictures.h"

namespace pebblenook {
namespace {

using testing::paint_picture;
using testing::png_bytes;
using testing::Rgba;
using Palette = std::vector<std::string>;

constexpr Rgba kBlue{0, 0, 255}, kYellow{255, 255, 0};

struct PaletteCase {
  const char* name;
  Picture picture;
  Palette expected;
};

Picture columns(std::initializer_list<std::pair<uint32_t, Rgba>> bands) {
  // Copying an initializer_list copies no elements: they live only until the caller's full
  // expression ends, so the painter must not be kept for later.
  return paint_picture(48, 48, [bands](uint32_t x, uint32_t) {
    for (auto [width, color] : bands) {
      if (x < width) return color;
      // Makes x relative to the next band: with bands of 43 and 5, x = 45 becomes 2, which is
      // below 5, so yellow.
      x -= width;
    }
    return Rgba{0, 0, 0, 0};
  });
}

// Colours by pixel number (row by row), for counts that are not whole columns.
Picture runs(std::initializer_list<std::pair<uint32_t, Rgba>> bands) {
  return paint_picture(48, 48, [bands](uint32_t x, uint32_t y) {
    uint32_t i = y * 48 + x;
    for (auto [count, color] : bands) {
      if (i < count) return color;
      i -= count;
    }
    return Rgba{0, 0, 0, 0};
  });
}

// The two distance cases differ by 29 and 30 in green alone, so green counts double: 58 merges and
// 60 does not. The 150 pixels of 2,304 are 6.5 % and stay, while 4.2 % drops out.
TEST(ImagePalette, DocumentedExamples) {
  std::vector<PaletteCase> cases = {
      {"one colour", testing::solid_picture(48, 48, {200, 100, 50}), {"#c86432"}},
      {"yellow at 10.4 %", columns({{43, kBlue}, {5, kYellow}}), {"#0000ff", "#ffff00"}},
      {"yellow at 4.2 % drops out", columns({{46, kBlue}, {2, kYellow}}), {"#0000ff"}},
      {"one bucket averages with the remainder dropped",
       paint_picture(48, 48,
                     [](uint32_t x, uint32_t y) {
                       // Half the pixels each way average to 254.5, 0.5, 0. Cutting the fractions
                       // gives fe0000, where rounding them up would give ff0100.
                       return (x + y) % 2 ? Rgba{255, 0, 0} : Rgba{254, 1, 0};
                     }),
       {"#fe0000"}},
      // Green 16 and 45 fall into different buckets 58 apart: merged into the larger one.
      {"distance 58 merges", columns({{28, {100, 16, 100}}, {20, {100, 45, 100}}}), {"#641064"}},
      {"distance 60 stays apart", columns({{28, {100, 16, 100}}, {20, {100, 46, 100}}}), {"#641064", "#642e64"}},
      // A (100) absorbs B (90) and then outranks C (150) by its total of 190.
      {"absorbed totals rank",
       runs({{1964, {0, 0, 0}}, {150, {0, 200, 0}}, {100, {200, 0, 200}}, {90, {200, 20, 200}}}),
       {"#000000", "#c800c8", "#00c800"}},
      {"at most five",
       columns({{10, {255, 0, 0}},
                {9, {0, 255, 0}},
                {8, {0, 0, 255}},
                {8, {255, 255, 255}},
                {7, {0, 0, 0}},
                {6, {255, 255, 0}}}),
       {"#ff0000", "#00ff00", "#0000ff", "#ffffff", "#000000"}},
      // Alpha 127 neither counts nor adds to N: green has 104 of 304 counted pixels, not of 2,304.
      {"alpha 127 ignored, 128 counted",
       runs({{2000, {255, 0, 0, 127}}, {200, {0, 0, 255, 128}}, {104, {0, 255, 0}}}),
       {"#0000ff", "#00ff00"}},
      {"one pixel grows to fill the box", testing::solid_picture(1, 1, {12, 34, 56}), {"#0c2238"}},
      {"fully transparent", testing::solid_picture(20, 20, {255, 0, 0, 0}), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(image_palette(png_bytes(c.picture)), c.expected) << c.name;
}

TEST(ImagePalette, BytesThatAreNoPictureGiveNoColours) {
  // Twenty bytes of a PNG end after the width and before the height; half the file has the size
  // but not all the data.
  std::string png = testing::solid_png(8, 8, {1, 2, 3});
  for (std::string bytes :
       {std::string(), std::string("hello, this is text"), png.substr(0, 20), png.substr(0, png.size() / 2)})
    EXPECT_EQ(image_palette(bytes), Palette{}) << bytes.size();
}

TEST(FitWithin, KeepsTheAspectAndNeverGoesBelowOnePixel) {
  struct Case {
    uint32_t w, h, out_w, out_h;
  } cases[] = {{16, 16, 48, 48},  {1000, 10, 48, 1}, {1, 1, 48, 48},
               {100, 50, 48, 24}, {3, 2, 48, 32},    {10, 1000, 1, 48}};
  // For 1000 x 10 the scale is 0.048, making the height 0.48, which is raised to 1.
  for (auto c : cases) {
    FitSize size = fit_within(c.w, c.h, 48, 48);
    EXPECT_EQ(size.width, c.out_w) << c.w << "x" << c.h;
    EXPECT_EQ(size.height, c.out_h) << c.w << "x" << c.h;
  }
}

TEST(ImagePalette, BannerIsShrunkBeforeCounting) {
  // At 48 columns the colour change falls at 28.8, so a column there may blend both colours; no
  // blend may show up in the palette.
  auto banner = paint_picture(1000, 10, [](uint32_t x, uint32_t) { return x < 600 ? kBlue : kYellow; });
  EXPECT_EQ(image_palette(png_bytes(banner)), (Palette{"#0000ff", "#ffff00"}));
}

}  // namespace
}  // namespace pebblenook
