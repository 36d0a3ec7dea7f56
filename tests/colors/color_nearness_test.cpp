/*
 * Pins the redmean colour distance to worked values, to zero for equal colours and to the same
 * result in either order, and the hex colour parser and formatter to exact strings.
 */
#include <gtest/gtest.h>

#include "colors/color_nearness.h"

namespace pebblenook {
namespace {

TEST(RedmeanDistance, KnownValues) {
  EXPECT_NEAR(redmean_distance({255, 0, 0}, {200, 0, 0}), 93.48f, 0.005f);
  EXPECT_NEAR(redmean_distance({128, 128, 128}, {138, 138, 138}), 29.99f, 0.005f);
  EXPECT_NEAR(redmean_distance({0, 0, 0}, {255, 255, 255}), 764.834f, 0.001f);
  // Only green differs, by 30, and its weight is 4 whatever the reds are: sqrt(4 * 30 * 30) is
  // exactly 60.
  EXPECT_EQ(redmean_distance({10, 20, 30}, {10, 50, 30}), 60.0f);
  EXPECT_EQ(redmean_distance({1, 2, 3}, {1, 2, 3}), 0.0f);
  EXPECT_EQ(redmean_distance({9, 80, 200}, {250, 3, 7}), redmean_distance({250, 3, 7}, {9, 80, 200}));
}

TEST(ParseHexColor, ExactlySevenBytes) {
  EXPECT_EQ(parse_hex_color("#ff0000"), (Rgb{255, 0, 0}));
  EXPECT_EQ(parse_hex_color("#FF0080"), (Rgb{255, 0, 128}));
  for (const char* bad : {"#ff000", "#ff00000", "ff0000", "#gg0000", "", "#ff00 0"})
    EXPECT_FALSE(parse_hex_color(bad)) << bad;
  EXPECT_EQ(format_hex_color({255, 8, 0}), "#ff0800");
}

}  // namespace
}  // namespace pebblenook
