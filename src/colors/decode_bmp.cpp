// BMP files and the DIBs inside ICO files: uncompressed 1, 4, 8, 16, 24 and 32 bits per pixel,
// with or without bit-field masks.
#include <array>
#include <bit>
#include <cstdint>

#include <fmt/format.h>

#include "colors/codecs.h"

namespace pebblenook::codecs {

namespace {

uint32_t u32(std::string_view b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 | static_cast<uint8_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
uint16_t u16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;

  explicit Channel(uint32_t m = 0) : mask(m) {
    if (mask) {
      shift = std::countr_zero(mask);
      max = mask >> shift;
    }
  }
  uint8_t get(uint32_t value, uint8_t absent) const {
    if (!mask) return absent;
    return static_cast<uint8_t>(((value & mask) >> shift) * 255u / max);
  }
};

Error cut_off() { return make_error("BMP: the pixel data is cut off"); }

// Decodes the header at `header` (its first field is its size) and pixel rows at `pixels`
// (or, when pixels is 0, right after the header, masks and palette).
Result<Picture> decode_bitmap(std::string_view b, size_t header, size_t pixels, bool icon) {
  if (b.size() < header + 12) return make_error("BMP: the header is cut off");
  uint32_t header_size = u32(b, header);
  int64_t width = 0, height = 0;
  uint32_t bpp = 0, compression = 0, colors_used = 0;
  size_t palette_at = 0, palette_entry = 4;
  Channel red, green, blue, alpha;
  if (header_size == 12) {
    width = u16(b, header + 4);
    height = u16(b, header + 6);
    bpp = u16(b, header + 10);
    palette_at = header + 12;
    palette_entry = 3;
  } else if (header_size >= 40) {
    if (b.size() < header + 40) return make_error("BMP: the header is cut off");
    width = static_cast<int32_t>(u32(b, header + 4));
    height = static_cast<int32_t>(u32(b, header + 8));
    bpp = u16(b, header + 14);
    compression = u32(b, header + 16);
    colors_used = u32(b, header + 32);
    palette_at = header + header_size;
    if (compression == 3 || compression == 6) {
      // Masks are part of the longer headers, or follow the 40-byte one.
      size_t masks = header + 40;
      size_t count = compression == 6 || header_size >= 56 ? 4 : 3;
      if (b.size() < masks + count * 4) return make_error("BMP: the header is cut off");
      red = Channel(u32(b, masks));
      green = Channel(u32(b, masks + 4));
      blue = Channel(u32(b, masks + 8));
      if (count == 4) alpha = Channel(u32(b, masks + 12));
      if (header_size == 40) palette_at += count * 4;
    } else if (compression != 0) {
      return make_error(
          fmt::format("BMP: compression {compression} is not supported", fmt::arg("compression", compression)));
    }
  } else {
    return make_error(fmt::format("BMP: unknown header size {size}", fmt::arg("size", header_size)));
  }
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    return make_error(fmt::format("BMP: {bits} bits per pixel is not supported", fmt::arg("bits", bpp)));
  if ((compression == 3 || compression == 6) && bpp != 16 && bpp != 32)
    return make_error("BMP: bit-field masks need 16 or 32 bits per pixel");
  if (compression == 0 && bpp == 16) red = Channel(0x7c00), green = Channel(0x03e0), blue = Channel(0x001f);
  if (compression == 0 && bpp == 32)
    red = Channel(0xff0000), green = Channel(0xff00), blue = Channel(0xff), alpha = Channel(0xff000000u);
  bool top_down = height < 0;
  if (top_down && !icon) height = -height;
  if (icon) height /= 2;  // the colour rows and the AND mask share the declared height
  if (width <= 0 || height <= 0) return make_error("BMP: the picture has no pixels");
  if (Status size = check_picture_size(static_cast<uint64_t>(width), static_cast<uint64_t>(height)); !size)
    return make_error(size.error());

  std::vector<std::array<uint8_t, 3>> palette;
  if (bpp <= 8) {
    size_t count = colors_used ? colors_used : (1u << bpp);
    if (count > 256) count = 256;
    if (palette_at + count * palette_entry > b.size()) return make_error("BMP: the colour table is cut off");
    for (size_t i = 0; i < count; ++i) {
      size_t at = palette_at + i * palette_entry;
      palette.push_back(
          {static_cast<uint8_t>(b[at + 2]), static_cast<uint8_t>(b[at + 1]), static_cast<uint8_t>(b[at])});
    }
  }
  if (pixels == 0) pixels = palette_at + palette.size() * palette_entry;
  uint64_t row_bytes = (static_cast<uint64_t>(width) * bpp + 31) / 32 * 4;
  // Rows are stored uncompressed, so a file too short for them is refused before the pixels are
  // allocated: a header of a few bytes may declare tens of millions of them.
  if (pixels > b.size() || row_bytes * static_cast<uint64_t>(height) > b.size() - pixels) return cut_off();
  auto made = make_decoded_picture(static_cast<uint64_t>(width), static_cast<uint64_t>(height));
  if (!made) return made;
  Picture picture = std::move(*made);

  bool any_alpha = false;
  for (uint32_t r = 0; r < picture.height; ++r) {
    uint32_t y = top_down ? r : picture.height - 1 - r;
    const auto* row = reinterpret_cast<const uint8_t*>(b.data() + pixels + r * row_bytes);
    for (uint32_t x = 0; x < picture.width; ++x) {
      uint8_t* px = picture.pixel(x, y);
      if (bpp <= 8) {
        uint32_t bit = x * bpp;
        uint32_t index = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        if (index < palette.size()) px[0] = palette[index][0], px[1] = palette[index][1], px[2] = palette[index][2];
        px[3] = 255;
      } else if (bpp == 24) {
        px[0] = row[x * 3 + 2], px[1] = row[x * 3 + 1], px[2] = row[x * 3], px[3] = 255;
      } else {
        uint32_t value = bpp == 16 ? row[x * 2] | row[x * 2 + 1] << 8
                                   : u32(std::string_view(reinterpret_cast<const char*>(row), row_bytes), x * 4);
        px[0] = red.get(value, 0), px[1] = green.get(value, 0), px[2] = blue.get(value, 0),
        px[3] = alpha.get(value, 255);
        if (alpha.mask && px[3]) any_alpha = true;
      }
    }
  }
  // Many writers leave the fourth byte of 32-bit pixels at zero: such a picture is opaque.
  if (alpha.mask && !any_alpha)
    for (size_t i = 3; i < picture.rgba.size(); i += 4) picture.rgba[i] = 255;

  if (icon && !(alpha.mask && any_alpha)) {
    // The AND mask: one bit per pixel, 1 for transparent. Old icons may omit it.
    uint64_t mask_row = (static_cast<uint64_t>(width) + 31) / 32 * 4;
    size_t mask_at = pixels + row_bytes * height;
    if (mask_at <= b.size() && mask_row * height <= b.size() - mask_at) {
      for (uint32_t r = 0; r < picture.height; ++r) {
        uint32_t y = picture.height - 1 - r;
        const auto* row = reinterpret_cast<const uint8_t*>(b.data() + mask_at + r * mask_row);
        for (uint32_t x = 0; x < picture.width; ++x)
          if ((row[x / 8] >> (7 - x % 8)) & 1) picture.pixel(x, y)[3] = 0;
      }
    }
  }
  return picture;
}

}  // namespace

Result<Picture> decode_bmp(std::string_view bytes) {
  if (bytes.size() < 14 + 12) return make_error("BMP: the header is cut off");
  return decode_bitmap(bytes, 14, u32(bytes, 10), false);
}

Result<Picture> decode_dib(std::string_view bytes, bool icon) { return decode_bitmap(bytes, 0, 0, icon); }

}  // namespace pebblenook::codecs
