// Pictures from any web page: every decoder behind decode_image, and the palette on top.
#include "colors/palette.h"
#include "colors/picture.h"
#include "fuzz/fuzz_target.h"
#include "support/pictures.h"

namespace pebblenook::fuzz {

// Feeds the same bytes to decode_image and to image_palette, and checks the size of what each
// returns. The seeds hold one small painted picture in several formats, plus an icon and a bitmap
// put together by hand, so that mutations start inside each format.
std::vector<std::string> seeds() {
  using namespace testing;
  // The largest values are 11 * 20 = 220 and 8 * 28 = 224, so both fit a byte. The three left
  // columns are fully transparent.
  Picture p = paint_picture(12, 9, [](uint32_t x, uint32_t y) {
    return Rgba{static_cast<uint8_t>(x * 20), static_cast<uint8_t>(y * 28), 90, static_cast<uint8_t>(x < 3 ? 0 : 255)};
  });
  std::string png = png_bytes(p);
  // An icon holding the PNG.
  std::string ico("\0\0\1\0\1\0\x0c\x09\0\0", 10);
  put_u16(ico, 1);
  put_u16(ico, 32);
  put_u32(ico, static_cast<uint32_t>(png.size()));
  // The picture starts at byte 22: the 10 bytes above plus 2 + 2 + 4 + 4.
  put_u32(ico, 22);
  ico += png;
  // A 2 x 2 BMP of 24-bit rows padded to four bytes.
  std::string bmp = "BM";
  // 54 bytes of headers and two rows of 8 (6 of colour, 2 of padding) make 70.
  put_u32(bmp, 70);
  put_u32(bmp, 0);
  put_u32(bmp, 54);
  for (uint32_t v : {40u, 2u, 2u}) put_u32(bmp, v);
  put_u16(bmp, 1);
  put_u16(bmp, 24);
  for (int i = 0; i < 6; ++i) put_u32(bmp, 0);
  bmp += std::string("\x10\x20\x30\x40\x50\x60\0\0\x70\x80\x90\xa0\xb0\xc0\0\0", 16);
  return {png, jpeg_bytes(p), webp_bytes(p), gif_bytes(p), gif_bytes(p, true), bmp, ico};
}

}  // namespace pebblenook::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pebblenook;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto picture = decode_image(bytes)) {
    fuzz::require(picture->width > 0 && picture->height > 0, "a decoded picture has pixels");
    // The cast comes first so that the product is worked out in size_t and can't wrap in a
    // narrower type.
    fuzz::require(picture->rgba.size() == static_cast<size_t>(picture->width) * picture->height * 4,
                  "four bytes a pixel");
    fuzz::require(static_cast<uint64_t>(picture->width) * picture->height <= MAX_PICTURE_PIXELS, "within the limit");
  }
  auto palette = image_palette(bytes);
  fuzz::require(palette.size() <= 5, "at most five colours");
  return 0;
}
