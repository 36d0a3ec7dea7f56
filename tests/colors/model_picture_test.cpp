#include "colors/model_picture.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "colors/jpeg_encode.h"
#include "support/pictures.h"

namespace pebblenook {
namespace {

using testing::paint_picture;
using testing::Rgba;
using testing::solid_picture;

// The first value of the first quantisation table: 8 for the standard luminance table at quality
// 75 (16 scaled by 50 %), 2 at quality 95.
int first_quantiser(const std::string& jpeg) {
  size_t at = jpeg.find("\xFF\xDB");
  if (at == std::string::npos || at + 5 >= jpeg.size()) return -1;
  return static_cast<uint8_t>(jpeg[at + 5]);
}

TEST(EncodeJpeg, JfifAtTheAskedQualityThatDecodesBack) {
  auto picture = paint_picture(40, 30, [](uint32_t x, uint32_t y) {
    return Rgba{static_cast<uint8_t>(x * 6), static_cast<uint8_t>(y * 8), 90};
  });
  auto jpeg = encode_jpeg(picture, 75);
  ASSERT_TRUE(jpeg) << jpeg.error();
  EXPECT_EQ(jpeg->substr(0, 4), "\xFF\xD8\xFF\xE0");
  EXPECT_EQ(jpeg->substr(6, 5), std::string("JFIF\0", 5));
  EXPECT_EQ(first_quantiser(*jpeg), 8);
  EXPECT_EQ(first_quantiser(*encode_jpeg(picture, 95)), 2);

  auto back = decode_image(*jpeg);
  ASSERT_TRUE(back) << back.error();
  ASSERT_EQ(back->width, 40u);
  ASSERT_EQ(back->height, 30u);
  const uint8_t* px = back->pixel(20, 15);
  EXPECT_NEAR(px[0], 120, 6);
  EXPECT_NEAR(px[1], 120, 6);
  EXPECT_NEAR(px[2], 90, 6);
}

TEST(EncodeJpeg, AlphaIsDroppedAndEmptyPicturesRefused) {
  // A fully transparent picture keeps the colour it stores.
  auto jpeg = encode_jpeg(solid_picture(16, 16, {200, 40, 10, 0}), 75);
  ASSERT_TRUE(jpeg) << jpeg.error();
  auto back = decode_image(*jpeg);
  ASSERT_TRUE(back);
  EXPECT_NEAR(back->pixel(8, 8)[0], 200, 6);
  EXPECT_NEAR(back->pixel(8, 8)[1], 40, 6);
  EXPECT_EQ(back->pixel(8, 8)[3], 255);

  EXPECT_FALSE(encode_jpeg(Picture{}, 75));
  Picture short_pixels{4, 4, PixelBytes(10), {}};
  EXPECT_FALSE(encode_jpeg(short_pixels, 75));
}

struct SizeCase {
  uint32_t width, height;
  uint32_t sent_width, sent_height;
  bool jpeg = false;  // a JPEG may be decoded at a fraction of its size first
};

class ModelPictureSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ModelPictureSize, FitsTheBoxWithoutGrowing) {
  const SizeCase& c = GetParam();
  auto file = c.jpeg ? testing::jpeg_bytes(solid_picture(c.width, c.height, {30, 60, 90}))
                     : testing::solid_png(c.width, c.height, {30, 60, 90});
  auto jpeg = model_picture_jpeg(file);
  ASSERT_TRUE(jpeg) << jpeg.error();
  auto sent = decode_image(*jpeg);
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(sent->width, c.sent_width);
  EXPECT_EQ(sent->height, c.sent_height);
  EXPECT_EQ(first_quantiser(*jpeg), 8);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ModelPictureSize,
                         ::testing::Values(SizeCase{5000, 1000, 768, 154}, SizeCase{1000, 5000, 154, 768},
                                           SizeCase{500, 300, 500, 300}, SizeCase{768, 768, 768, 768},
                                           SizeCase{769, 769, 768, 768}, SizeCase{3000, 1, 768, 1},
                                           SizeCase{1, 1, 1, 1}, SizeCase{5000, 1000, 768, 154, true},
                                           SizeCase{3000, 2000, 768, 512, true}, SizeCase{800, 600, 768, 576, true},
                                           SizeCase{1537, 10, 768, 5, true}, SizeCase{500, 300, 500, 300, true}));

TEST(ModelPicture, ShrinkingAveragesAndFailuresCarryTheDecoderText) {
  // Black and white columns, two source columns to each sent one: every sent pixel is mid grey,
  // where picking one source pixel would give black or white.
  auto stripes = paint_picture(1536, 8, [](uint32_t x, uint32_t) {
    uint8_t v = x % 2 ? 255 : 0;
    return Rgba{v, v, v};
  });
  auto shrunk = shrink_for_model(stripes);
  ASSERT_EQ(shrunk.width, 768u);
  ASSERT_EQ(shrunk.height, 4u);
  for (uint32_t x : {0u, 383u, 767u}) EXPECT_NEAR(shrunk.pixel(x, 1)[0], 128, 1) << x;

  auto garbage = model_picture_jpeg("not a picture");
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error(), decode_image("not a picture").error());
}

TEST(DecodeImageAtLeast, AJpegComesOutAtTheSmallestFractionThatCoversTheSize) {
  const std::string jpeg = testing::jpeg_bytes(solid_picture(1600, 1200, {10, 200, 30}));
  struct Want {
    uint32_t min_width, min_height, width, height;
  };
  for (Want w : {Want{400, 300, 400, 300}, Want{401, 300, 800, 600}, Want{200, 151, 400, 300}, Want{100, 10, 200, 150},
                 Want{1600, 1200, 1600, 1200}, Want{0, 0, 1600, 1200}}) {
    auto picture = decode_image_at_least(jpeg, w.min_width, w.min_height);
    ASSERT_TRUE(picture) << picture.error();
    EXPECT_EQ(picture->width, w.width) << w.min_width << " x " << w.min_height;
    EXPECT_EQ(picture->height, w.height) << w.min_width << " x " << w.min_height;
    EXPECT_NEAR(picture->pixel(w.width / 2, w.height / 2)[1], 200, 4);
  }
  // Other formats come out whole.
  auto png = decode_image_at_least(testing::solid_png(1600, 1200, {1, 2, 3}), 400, 300);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 1600u);
  // The pixel limit is the declared size's, whatever size the pixels would be decoded at.
  std::string huge = testing::jpeg_bytes(solid_picture(16, 16, {0, 0, 0}));
  const size_t sof = huge.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  huge.replace(sof + 5, 4, "\x1F\x40\x23\x28");  // 8000 rows of 9000: 72 million pixels
  auto refused = decode_image_at_least(huge, 100, 100);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), decode_image(huge).error());
  EXPECT_NE(refused.error().find("too large"), std::string::npos) << refused.error();
}

TEST(ModelPicture, AJpegDecodedSmallShowsWhatTheWholeOneShows) {
  // A gradient with a bright square: the model sees the same picture whichever way it was made.
  auto picture = paint_picture(3000, 2000, [](uint32_t x, uint32_t y) {
    bool square = x >= 1000 && x < 1400 && y >= 600 && y < 1000;
    return square ? Rgba{255, 255, 255}
                  : Rgba{static_cast<uint8_t>(x * 255 / 3000), static_cast<uint8_t>(y * 255 / 2000), 60};
  });
  const std::string file = testing::jpeg_bytes(picture);
  auto reduced = picture_for_model(file);
  ASSERT_TRUE(reduced) << reduced.error();
  Picture whole = shrink_for_model(*decode_image(file));
  ASSERT_EQ(reduced->width, whole.width);
  ASSERT_EQ(reduced->height, whole.height);
  double total = 0;
  int worst = 0;
  for (size_t i = 0; i < whole.rgba.size(); ++i) {
    int d = std::abs(int(whole.rgba[i]) - int(reduced->rgba[i]));
    total += d;
    worst = std::max(worst, d);
  }
  EXPECT_LT(total / whole.rgba.size(), 1.5);
  EXPECT_LT(worst, 60);                         // only along the square's edges
  EXPECT_EQ(reduced->pixel(312, 204)[0], 255);  // inside the square (x 256..358, y 154..256)
}

}  // namespace
}  // namespace pebblenook
