/*
 * Builds small pictures in memory, through the shared encoders or byte by byte, and decodes them
 * to check size, pixels and alpha against what went in. The hand-built BMP and ICO files share
 * info_header, since an icon entry can hold the same DIB as a BMP without its file header. The
 * huge_ builders make headers that promise more pixels than the limit allows, which must end in an
 * error and an empty palette. The tests keep no state between them and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "colors/palette.h"
#include "colors/picture.h"
#include "support/pictures.h"

namespace pebblenook {
namespace {

using namespace testing;

// At the default size no channel wraps: the largest values are 160, 140 and 200. Alpha is 128 or
// 255 and never 0, so no colour lies under full transparency, where an encoder might change it.
Picture sample(uint32_t w = 5, uint32_t h = 3) {
  return paint_picture(w, h, [](uint32_t x, uint32_t y) {
    return Rgba{static_cast<uint8_t>(x * 40), static_cast<uint8_t>(y * 70), static_cast<uint8_t>(200 - x * 10),
                static_cast<uint8_t>((x + y) % 3 == 0 ? 128 : 255)};
  });
}

// A failed size check leaves only this helper, not the calling test; it also keeps pixel buffers
// of different shapes from being compared.
void expect_same(const Picture& got, const Picture& want, const char* what) {
  ASSERT_EQ(got.width, want.width) << what;
  ASSERT_EQ(got.height, want.height) << what;
  EXPECT_EQ(got.rgba, want.rgba) << what;
}

TEST(DecodeImage, LosslessFormatsRoundTrip) {
  Picture picture = sample();
  auto png = decode_image(png_bytes(picture));
  ASSERT_TRUE(png) << png.error();
  expect_same(*png, picture, "png");
  auto webp = decode_image(webp_bytes(picture));
  ASSERT_TRUE(webp) << webp.error();
  expect_same(*webp, picture, "webp");
}

TEST(DecodeImage, JpegKeepsColoursWithinCompressionNoise) {
  auto jpeg = decode_image(jpeg_bytes(solid_picture(16, 16, {200, 100, 50})));
  ASSERT_TRUE(jpeg) << jpeg.error();
  ASSERT_EQ(jpeg->width, 16u);
  const uint8_t* px = jpeg->pixel(7, 7);
  EXPECT_NEAR(px[0], 200, 3);
  EXPECT_NEAR(px[1], 100, 3);
  EXPECT_NEAR(px[2], 50, 3);
  EXPECT_EQ(px[3], 255);
}

TEST(DecodeImage, GifFirstFrameWithTransparencyAndInterlacing) {
  // Nine rows so that every interlace pass has rows to place.
  Picture picture = paint_picture(4, 9, [](uint32_t x, uint32_t y) {
    // Three visible columns by nine rows give 27 colours. With the transparent one they fit a GIF
    // table of 256, so the comparison can be exact.
    return x == 3 ? Rgba{0, 0, 0, 0} : Rgba{static_cast<uint8_t>(y * 25), static_cast<uint8_t>(x * 60), 7};
  });
  for (bool interlaced : {false, true}) {
    auto gif = decode_image(gif_bytes(picture, interlaced));
    ASSERT_TRUE(gif) << gif.error();
    expect_same(*gif, picture, interlaced ? "interlaced" : "plain");
  }
}

// A BMP file around a DIB whose pixel rows follow its header and extras directly.
std::string bmp_file(const std::string& dib, size_t pixels_at_in_dib) {
  std::string out = "BM";
  put_u32(out, static_cast<uint32_t>(14 + dib.size()));
  put_u32(out, 0);
  // The offset counts from the start of the file, hence the 14 bytes of file header on top of the
  // caller's position in the DIB.
  put_u32(out, static_cast<uint32_t>(14 + pixels_at_in_dib));
  return out + dib;
}

// Writes 40 bytes whatever size says; a caller that declares a longer header must append the rest
// itself. A negative height keeps its bit pattern through the cast (-1 becomes 0xffffffff), which
// marks rows stored top-down.
std::string info_header(int32_t w, int32_t h, uint16_t bpp, uint32_t compression, uint32_t size = 40,
                        uint32_t colors = 0) {
  std::string out;
  put_u32(out, size);
  put_u32(out, static_cast<uint32_t>(w));
  put_u32(out, static_cast<uint32_t>(h));
  put_u16(out, 1);
  put_u16(out, bpp);
  put_u32(out, compression);
  put_u32(out, 0);
  put_u32(out, 0);
  put_u32(out, 0);
  put_u32(out, colors);
  put_u32(out, 0);
  return out;
}

TEST(DecodeImage, BmpVariants) {
  // 24 bits, bottom-up, 3 x 2: rows padded to 12 bytes. Bottom row blue, top row red.
  std::string dib24 = info_header(3, 2, 24, 0);
  // Bytes go blue, green, red, and the first row stored is the bottom one, so blue must come out
  // at y = 1 and red at y = 0.
  for (const char* bgr : {"\xff\x00\x00", "\x00\x00\xff"}) {
    for (int i = 0; i < 3; ++i) dib24.append(bgr, 3);
    dib24.append(3, '\0');
  }
  auto bmp24 = decode_image(bmp_file(dib24, 40));
  ASSERT_TRUE(bmp24) << bmp24.error();
  EXPECT_EQ(std::vector<uint8_t>(bmp24->pixel(0, 0), bmp24->pixel(0, 0) + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(std::vector<uint8_t>(bmp24->pixel(2, 1), bmp24->pixel(2, 1) + 4), (std::vector<uint8_t>{0, 0, 255, 255}));

  // 4 bits with a two-entry palette, top-down (negative height).
  std::string dib4 = info_header(3, -1, 4, 0, 40, 2);
  dib4 += std::string("\x10\x20\x30\x00", 4) + std::string("\x00\xff\x00\x00", 4);  // B,G,R,0
  // Two pixels a byte, high half first: 0x01 0x10 reads 0, 1, 1 and a fourth value that the width
  // of 3 leaves out. The other two bytes pad the row to four.
  dib4 += std::string("\x01\x10\x00\x00", 4);                                       // pixels 0,1,1
  // The pixels follow the 40-byte header and two palette entries of 4 bytes: 40 + 8 = 48.
  auto bmp4 = decode_image(bmp_file(dib4, 48));
  ASSERT_TRUE(bmp4) << bmp4.error();
  EXPECT_EQ(bmp4->pixel(0, 0)[0], 0x30);
  EXPECT_EQ(bmp4->pixel(1, 0)[1], 0xff);
  EXPECT_EQ(bmp4->pixel(2, 0)[1], 0xff);

  // 32 bits without masks and with the fourth byte zero everywhere: opaque.
  std::string dib32 = info_header(1, 1, 32, 0) + std::string("\x01\x02\x03\x00", 4);
  auto bmp32 = decode_image(bmp_file(dib32, 40));
  ASSERT_TRUE(bmp32) << bmp32.error();
  EXPECT_EQ(std::vector<uint8_t>(bmp32->pixel(0, 0), bmp32->pixel(0, 0) + 4), (std::vector<uint8_t>{3, 2, 1, 255}));

  // 32 bits with bit-field masks in a 108-byte header, alpha in the top byte.
  std::string v4 = info_header(2, 1, 32, 3, 108);
  // Masks go in the order red, green, blue, alpha. The first pixel's bytes 03 02 01 80 form the
  // little-endian value 0x80010203, which the masks split into 1, 2, 3 and 128.
  for (uint32_t mask : {0x00ff0000u, 0x0000ff00u, 0x000000ffu, 0xff000000u}) put_u32(v4, mask);
  // Header and masks take 40 + 16 = 56 bytes; 52 zeros fill the declared 108, where the pixels
  // start.
  v4.append(108 - v4.size(), '\0');
  v4 += std::string("\x03\x02\x01\x80", 4) + std::string("\x00\x00\xff\xff", 4);
  auto bmpv4 = decode_image(bmp_file(v4, 108));
  ASSERT_TRUE(bmpv4) << bmpv4.error();
  EXPECT_EQ(std::vector<uint8_t>(bmpv4->pixel(0, 0), bmpv4->pixel(0, 0) + 4), (std::vector<uint8_t>{1, 2, 3, 128}));
  EXPECT_EQ(std::vector<uint8_t>(bmpv4->pixel(1, 0), bmpv4->pixel(1, 0) + 4), (std::vector<uint8_t>{255, 0, 0, 255}));

  // Rows shorter than the header promises.
  EXPECT_FALSE(decode_image(bmp_file(dib24.substr(0, dib24.size() - 4), 40)));
}

// Writes the directory first and then the data in the same order, so the running offset stays
// true: with two entries the first starts at 6 + 2 * 16 = 38. A side of 0 stands for 256 in this
// format.
std::string ico_file(const std::vector<std::pair<uint8_t, std::string>>& entries) {
  std::string out("\0\0\1\0", 4);
  put_u16(out, static_cast<uint16_t>(entries.size()));
  uint32_t offset = static_cast<uint32_t>(6 + 16 * entries.size());
  for (const auto& [side, data] : entries) {
    out += static_cast<char>(side);
    out += static_cast<char>(side);
    out += std::string(2, '\0');
    put_u16(out, 1);
    put_u16(out, 32);
    put_u32(out, static_cast<uint32_t>(data.size()));
    put_u32(out, offset);
    offset += static_cast<uint32_t>(data.size());
  }
  for (const auto& entry : entries) out += entry.second;
  return out;
}

TEST(DecodeImage, IcoTakesTheLargestEntry) {
  std::string small = solid_png(16, 16, {255, 0, 0});
  std::string large = solid_png(32, 32, {0, 0, 255});
  // The larger entry comes second, so a decoder that simply took the first would fail here.
  auto ico = decode_image(ico_file({{16, small}, {32, large}}));
  ASSERT_TRUE(ico) << ico.error();
  EXPECT_EQ(ico->width, 32u);
  EXPECT_EQ(ico->pixel(0, 0)[2], 255);
}

TEST(DecodeImage, IcoDibUsesItsAndMask) {
  // 2 x 2, 24 bits: the declared height counts the AND mask too. The mask hides the top-left pixel.
  std::string dib = info_header(2, 4, 24, 0);
  for (int row = 0; row < 2; ++row) dib += std::string("\x00\xff\x00\x00\xff\x00", 6) + std::string(2, '\0');
  dib += std::string("\x00\x00\x00\x00", 4);  // bottom row: visible
  // The mask holds one bit a pixel, leftmost in the highest bit, with rows padded to four bytes
  // and stored bottom-up like the colours. 0x80 therefore hides only x = 0 of the top row.
  dib += std::string("\x80\x00\x00\x00", 4);  // top row: first pixel transparent
  auto ico = decode_image(ico_file({{2, dib}}));
  ASSERT_TRUE(ico) << ico.error();
  ASSERT_EQ(ico->height, 2u);
  EXPECT_EQ(ico->pixel(0, 0)[3], 0);
  EXPECT_EQ(ico->pixel(1, 0)[3], 255);
  EXPECT_EQ(ico->pixel(0, 1)[1], 255);
}

TEST(DecodeImage, DamagedOrUnknownBytesFail) {
  std::string png = solid_png(30, 30, {1, 2, 3});
  std::string jpeg = jpeg_bytes(solid_picture(30, 30, {1, 2, 3}));
  for (std::string bytes :
       {std::string(), std::string("GIF89a"), std::string("plain text"), png.substr(0, png.size() - 30),
        jpeg.substr(0, 40), std::string("RIFF\0\0\0\0WEBPVP8 ", 16), std::string("\0\0\1\0\1\0", 6)})
    EXPECT_FALSE(decode_image(bytes)) << bytes.size();
}

// Headers that declare far more pixels than the files hold: each format is refused before any
// pixel memory is taken, as "too large", and the palette is empty.
std::string huge_png() {
  std::string ihdr;
  for (uint32_t v : {100000u, 100000u}) {
    // PNG stores numbers with the highest byte first: 100000 is written 00 01 86 a0.
    for (int i = 3; i >= 0; --i) ihdr += static_cast<char>((v >> (8 * i)) & 0xff);
  }
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) +
         png_chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + png_chunk("IEND", "");
}

// The canvas is 65535 x 65535 but the frame only 1 x 1, so the refusal has to come from the canvas
// size.
std::string huge_gif() {
  std::string out = "GIF89a";
  put_u16(out, 65535);
  put_u16(out, 65535);
  out += std::string("\x00\x00\x00", 3);
  out += ',';
  for (uint16_t v : {0, 0, 1, 1}) put_u16(out, v);
  out += std::string("\x00\x02\x02\x4c\x01\x00\x3b", 7);
  return out;
}

std::string huge_webp() {
  std::string vp8l = "\x2f";
  // Width and height are stored less one in 14 bits each, so 16383 is the largest value and means
  // 16384 x 16384, about 268 million pixels.
  uint32_t bits = 16383u | 16383u << 14 | 1u << 28;
  put_u32(vp8l, bits);
  vp8l.append(16, '\0');
  std::string out = "RIFF";
  put_u32(out, static_cast<uint32_t>(4 + 8 + vp8l.size()));
  out += "WEBPVP8L";
  put_u32(out, static_cast<uint32_t>(vp8l.size()));
  return out + vp8l;
}

std::string huge_jpeg() {
  std::string out("\xff\xd8", 2);
  out += std::string("\xff\xc0\x00\x11\x08\xea\x60\xea\x60\x03\x01\x11\x00\x02\x11\x00\x03\x11\x00", 19);
  out += std::string("\xff\xda\x00\x0c\x03\x01\x00\x02\x00\x03\x00\x00\x3f\x00", 14);
  return out + std::string(64, '\0') + std::string("\xff\xd9", 2);
}

TEST(DecodeImage, RefusesPicturesOverThePixelLimit) {
  std::string bmp = "BM";
  put_u32(bmp, 54);
  put_u32(bmp, 0);
  put_u32(bmp, 54);
  bmp += info_header(100000, 100000, 24, 0);
  // The icon's directory gives a side of 0, while the PNG inside declares 100000 x 100000: the
  // limit must hold for the embedded picture's own header too.
  std::vector<std::pair<const char*, std::string>> cases = {
      {"png", huge_png()},   {"gif", huge_gif()}, {"webp", huge_webp()},
      {"jpeg", huge_jpeg()}, {"bmp", bmp},        {"ico", ico_file({{0, huge_png()}})},
  };
  for (const auto& [name, bytes] : cases) {
    auto decoded = decode_image(bytes);
    ASSERT_FALSE(decoded) << name;
    EXPECT_NE(decoded.error().find("too large"), std::string::npos) << name << ": " << decoded.error();
    EXPECT_TRUE(image_palette(bytes).empty()) << name;
  }
}

TEST(MakePicture, RefusesEmptyAndOversizedPictures) {
  // The smallest multiple of four above the limit, so one to four pixels too many.
  EXPECT_FALSE(make_picture(MAX_PICTURE_PIXELS / 4 + 1, 4));
  // In 64 bits this product wraps round to 1, so a check on the plain product would let it
  // through.
  EXPECT_FALSE(make_picture(UINT64_MAX, UINT64_MAX));
  EXPECT_FALSE(make_picture(0, 10));
}

}  // namespace
}  // namespace pebblenook
