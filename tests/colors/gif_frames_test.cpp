// GIF frames that do not fit their canvas. Site icons and page pictures come from any web page,
// and a frame of a few hundred kilobytes can stand for billions of pixels: the decoder must not
// spend its time on pixels nobody sees.
#include <gtest/gtest.h>

#include "colors/palette.h"
#include "colors/picture.h"
#include "support/pictures.h"

namespace pebblenook {
namespace {

using namespace testing;

// LZW data (minimum code size 2) for `pixels` pixels of colour index 0, as compact as the format
// allows: after each clear code the codes 0, 6, 7, 8 ... each stand for a run one pixel longer
// than the last, so a few kilobytes hold millions of pixels. Code widths follow the decoder's
// (no early change).
std::string zero_runs(uint64_t pixels) {
  std::string bytes;
  uint32_t acc = 0;
  int filled = 0;
  int next = 6, width = 3, limit = 8;
  auto put = [&](int code) {
    acc |= static_cast<uint32_t>(code) << filled;
    filled += width;
    while (filled >= 8) {
      bytes += static_cast<char>(acc & 0xff);
      acc >>= 8;
      filled -= 8;
    }
    if (next < 4097 && ++next > limit && width < 12) {
      limit <<= 1;
      ++width;
    }
    if (code == 4) next = 6, width = 3, limit = 8;
  };
  uint64_t made = 0;
  while (made < pixels) {
    put(4);  // clear
    put(0);
    ++made;
    for (int code = 6; code <= 4000 && made < pixels; ++code) {
      put(code);
      made += static_cast<uint64_t>(code - 4);
    }
  }
  put(5);  // end of information
  if (filled > 0) bytes += static_cast<char>(acc & 0xff);
  std::string blocks;
  for (size_t at = 0; at < bytes.size(); at += 255) {
    std::string block = bytes.substr(at, 255);
    blocks += static_cast<char>(block.size());
    blocks += block;
  }
  return blocks + '\0';
}

// A GIF with a canvas of canvas_w x canvas_h and one frame at the top left whose data holds
// `pixels` pixels of the colour (10, 20, 30).
std::string gif_with_frame(uint16_t canvas_w, uint16_t canvas_h, uint16_t frame_w, uint16_t frame_h, uint64_t pixels) {
  std::string out = "GIF89a";
  put_u16(out, canvas_w);
  put_u16(out, canvas_h);
  out += std::string("\x80\x00\x00", 3);  // global table of two colours
  out += std::string("\x0a\x14\x1e\xff\xff\xff", 6);
  out += ',';
  for (uint16_t v : {uint16_t{0}, uint16_t{0}, frame_w, frame_h}) put_u16(out, v);
  out += '\0';
  out += '\2';
  return out + zero_runs(pixels) + ';';
}

TEST(GifFrames, CraftedRunsDecodeToEveryPixel) {
  // The fixture's own check: a frame the size of its canvas comes out whole.
  auto gif = decode_image(gif_with_frame(300, 200, 300, 200, 300 * 200));
  ASSERT_TRUE(gif) << gif.error();
  ASSERT_EQ(gif->width, 300u);
  for (uint32_t y = 0; y < 200; ++y)
    for (uint32_t x = 0; x < 300; ++x) ASSERT_EQ(gif->pixel(x, y)[2], 30) << x << "," << y;
}

TEST(GifFrames, FrameOverThePixelLimitIsRefusedWhateverTheCanvas) {
  // 268 million pixels in about 190 KB behind a 1 x 1 canvas.
  std::string bytes = gif_with_frame(1, 1, 16384, 16384, 16384ull * 16384);
  ASSERT_LT(bytes.size(), 400u * 1024);
  auto decoded = decode_image(bytes);
  ASSERT_FALSE(decoded);
  EXPECT_NE(decoded.error().find("too large"), std::string::npos) << decoded.error();
  EXPECT_TRUE(image_palette(bytes).empty());
}

TEST(GifFrames, FrameIsReadOnlyAsFarAsTheCanvasShows) {
  // The frame is 4096 rows high but its data ends after the two rows the canvas shows: what lies
  // below the canvas is never read, so the missing rest is no fault.
  auto decoded = decode_image(gif_with_frame(2, 2, 4096, 4096, 2 * 4096));
  ASSERT_TRUE(decoded) << decoded.error();
  ASSERT_EQ(decoded->width, 2u);
  ASSERT_EQ(decoded->height, 2u);
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 2; ++x) EXPECT_EQ(decoded->pixel(x, y)[0], 10);
  EXPECT_EQ(image_palette(gif_with_frame(2, 2, 4096, 4096, 2 * 4096)), std::vector<std::string>{"#0a141e"});
}

}  // namespace
}  // namespace pebblenook
