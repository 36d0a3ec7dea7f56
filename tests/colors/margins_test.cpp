#include <gtest/gtest.h>

#include "colors/margins.h"
#include "support/pictures.h"

namespace pebblenook {
namespace {

using testing::paint_picture;
using testing::png_bytes;
using testing::Rgba;

// A colour that changes from pixel to pixel, so no line of it is uniform.
Rgba noise(uint32_t x, uint32_t y) {
  uint32_t v = (x * 2654435761u) ^ (y * 40503u + 0x9e3779b9u);
  v ^= v >> 13;
  v *= 0x5bd1e995u;
  v ^= v >> 15;
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)};
}

// A 200 x 200 picture with `rows` black rows at the top and noise below.
std::string top_band(uint32_t rows, Rgba band = {0, 0, 0}) {
  return png_bytes(paint_picture(200, 200, [&](uint32_t x, uint32_t y) { return y < rows ? band : noise(x, y); }));
}

TEST(Margins, TopBandsAndRounding) {
  struct Case {
    uint32_t rows;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{
           {30, "0.15 0 0 0"}, {60, "0.2 0 0 0"}, {2, ""}, {3, "0.015 0 0 0"}, {25, "0.125 0 0 0"}, {0, ""}}) {
    EXPECT_EQ(image_margins_text(top_band(c.rows)), c.text) << c.rows << " rows";
  }
}

TEST(Margins, FlatPictureReachesEveryCap) {
  EXPECT_EQ(image_margins_text(testing::solid_png(300, 120, {40, 90, 200})), "0.2 0.2 0.2 0.2");
}

TEST(Margins, TooThinAfterFitting) {
  // 1000 x 30 fits into 200 x 6: too thin to measure.
  EXPECT_EQ(image_margins_text(testing::solid_png(1000, 30, {0, 0, 0})), "");
}

TEST(Margins, NinetySevenPercentOfALine) {
  // Ten top rows of black with `white` white pixels each; the reference is their average.
  auto picture = [](uint32_t white) {
    return png_bytes(paint_picture(200, 200, [&](uint32_t x, uint32_t y) {
      if (y >= 10) return noise(x, y);
      return x < white ? Rgba{255, 255, 255} : Rgba{0, 0, 0};
    }));
  };
  EXPECT_EQ(image_margins_text(picture(6)), "0.05 0 0 0");  // 194 of 200 close
  EXPECT_EQ(image_margins_text(picture(7)), "");            // 193 of 200
}

// A white page of 400 x 520 whose first line is a heading starting 48 px in (12 % of the width); the
// body lines below it begin further in, at 120 px, or there are none. The heading is under 3 % of
// every column it crosses, yet it is a mark of the page: the left border stops before it.
TEST(Margins, ALoneHeadingStopsTheBorder) {
  for (bool body : {true, false}) {
    SCOPED_TRACE(body ? "with body text further in" : "the heading alone");
    const Picture page = paint_picture(400, 520, [&](uint32_t x, uint32_t y) {
      const bool stroke = x % 12 < 5;  // letters' stems, 5 px wide
      if (y >= 40 && y < 54 && x >= 48 && x < 240 && stroke) return Rgba{20, 20, 20};
      if (body && y >= 90 && y < 480 && y % 16 < 8 && x >= 120 && x < 352 && stroke) return Rgba{60, 60, 60};
      return Rgba{255, 255, 255};
    });
    const auto margins = picture_margins(page);
    EXPECT_GT(margins[3], 0.1f);
    EXPECT_LE(margins[3], 0.12f);  // left: the heading keeps its first letter
    EXPECT_GT(margins[0], 0.06f);
    EXPECT_LE(margins[0], 40.0f / 520);  // top: down to the heading
  }
  // Specks inside a border line are no mark: a black band with a lone white pixel every 40 is a border.
  const auto specks = png_bytes(paint_picture(200, 200, [&](uint32_t x, uint32_t y) {
    if (y >= 10) return noise(x, y);
    return x % 40 == 20 ? Rgba{255, 255, 255} : Rgba{0, 0, 0};
  }));
  EXPECT_EQ(image_margins_text(specks), "0.05 0 0 0");
}

TEST(Margins, TransparentBorderCountsAsTheColourUnderIt) {
  EXPECT_EQ(image_margins_text(top_band(30, {0, 0, 0, 0})), "0.15 0 0 0");
}

TEST(Margins, UndecodableBytesGiveNothing) {
  EXPECT_EQ(image_margins_text("not a picture"), "");
  // A header that declares 10^10 pixels: refused by the decoder's pixel limit before any pixel
  // memory is taken.
  std::string ihdr;
  for (uint32_t v : {100000u, 100000u})
    for (int i = 3; i >= 0; --i) ihdr += static_cast<char>((v >> (8 * i)) & 0xff);
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  const std::string huge = std::string("\x89PNG\r\n\x1a\n", 8) + testing::png_chunk("IHDR", ihdr) +
                           testing::png_chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) +
                           testing::png_chunk("IEND", "");
  EXPECT_EQ(image_margins_text(huge), "");
  EXPECT_EQ(file_margins_text("/nonexistent/picture.png"), "");
}

}  // namespace
}  // namespace pebblenook
