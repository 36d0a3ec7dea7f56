#pragma once
// Small pictures for tests: built pixel by pixel, then encoded in the format a test needs.
#include <cstdint>
#include <functional>
#include <string>

#include "colors/picture.h"

namespace pebblenook::testing {

struct Rgba {
  uint8_t r, g, b, a = 255;
};

// A picture whose pixel (x, y) is paint(x, y).
Picture paint_picture(uint32_t width, uint32_t height, const std::function<Rgba(uint32_t, uint32_t)>& paint);
Picture solid_picture(uint32_t width, uint32_t height, Rgba color);

std::string png_bytes(const Picture& picture);
std::string jpeg_bytes(const Picture& picture, int quality = 95);
std::string webp_bytes(const Picture& picture);  // lossless
// Every pixel with alpha below 128 becomes the transparent index; interlaced writes rows in the
// format's four passes.
std::string gif_bytes(const Picture& picture, bool interlaced = false);
// A solid PNG of the given size and colour.
std::string solid_png(uint32_t width, uint32_t height, Rgba color);

// Little-endian writers for hand-made headers.
void put_u16(std::string& out, uint16_t v);
void put_u32(std::string& out, uint32_t v);
// A PNG chunk with its length and CRC.
std::string png_chunk(const std::string& type, const std::string& data);

}  // namespace pebblenook::testing
