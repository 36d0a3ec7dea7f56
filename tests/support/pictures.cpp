/*
 * Fills RGBA pictures from a paint function and encodes them in memory as PNG, JPEG, WebP or GIF,
 * returning the file's bytes in a string. The encoders all start from the same Picture, so one
 * painted picture can be compared across formats. The writers at the end are independent of
 * Picture and assemble binary headers and PNG chunks byte by byte.
 */
#include "support/pictures.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <webp/encode.h>

#include <map>
#include <stdexcept>
#include <vector>

#include "colors/png_encode.h"

namespace pebblenook::testing {

Picture paint_picture(uint32_t width, uint32_t height, const std::function<Rgba(uint32_t, uint32_t)>& paint) {
  Picture p;
  p.width = width;
  p.height = height;
  p.rgba.resize(static_cast<size_t>(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      Rgba c = paint(x, y);
      uint8_t* px = p.pixel(x, y);
      px[0] = c.r, px[1] = c.g, px[2] = c.b, px[3] = c.a;
    }
  return p;
}

Picture solid_picture(uint32_t width, uint32_t height, Rgba color) {
  return paint_picture(width, height, [&](uint32_t, uint32_t) { return color; });
}

std::string png_bytes(const Picture& picture) {
  auto png = encode_png(picture);
  if (!png) throw std::runtime_error(png.error());
  return *png;
}

std::string solid_png(uint32_t width, uint32_t height, Rgba color) {
  return png_bytes(solid_picture(width, height, color));
}

std::string jpeg_bytes(const Picture& picture, int quality) {
  jpeg_compress_struct info{};
  jpeg_error_mgr err{};
  // The standard handler ends the whole process on a fatal libjpeg error, so no error path returns
  // from this function.
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer and size 0 the library allocates the output and grows it as needed. Both
  // variables are final only after jpeg_finish_compress, and the buffer is then ours to free.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = picture.width;
  info.image_height = picture.height;
  info.input_components = 4;
  // A libjpeg-turbo extension that reads four bytes per pixel, so rows go in without conversion.
  // JPEG has no alpha, so that channel is dropped. The defaults set below depend on this colour
  // space, so it must come first.
  info.in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(picture.pixel(0, info.next_scanline));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string out(reinterpret_cast<char*>(buffer), size);
  free(buffer);
  return out;
}

std::string webp_bytes(const Picture& picture) {
  uint8_t* out = nullptr;
  size_t size = WebPEncodeLosslessRGBA(picture.rgba.data(), static_cast<int>(picture.width),
                                       static_cast<int>(picture.height), static_cast<int>(picture.width * 4), &out);
  std::string bytes(reinterpret_cast<char*>(out), size);
  WebPFree(out);
  return bytes;
}

namespace {
int write_to_string(GifFileType* gif, const GifByteType* data, int size) {
  // UserData is the string given to EGifOpen. Returning the full size tells giflib that everything
  // was written.
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), size);
  return size;
}
}  // namespace

std::string gif_bytes(const Picture& picture, bool interlaced) {
  // Index 0 is transparent; the picture's other colours follow (at most 255 of them).
  std::map<uint32_t, int> index;
  // The table is later padded with black to a power of two, at least 2, because GifMakeMapObject
  // refuses other sizes: four opaque colours plus index 0 make 5 entries, padded to 8.
  std::vector<GifColorType> colors{{0, 0, 0}};
  std::vector<GifPixelType> pixels(static_cast<size_t>(picture.width) * picture.height);
  for (uint32_t y = 0; y < picture.height; ++y)
    for (uint32_t x = 0; x < picture.width; ++x) {
      const uint8_t* px = picture.pixel(x, y);
      int i = 0;
      if (px[3] >= 128) {
        uint32_t key = px[0] << 16 | px[1] << 8 | px[2];
        // The table's size before the push is the next free index, so the first opaque colour gets
        // 1. A colour seen before keeps its index, as emplace leaves an existing entry alone.
        auto [it, fresh] = index.emplace(key, static_cast<int>(colors.size()));
        if (fresh) colors.push_back({px[0], px[1], px[2]});
        i = it->second;
      }
      pixels[static_cast<size_t>(y) * picture.width + x] = static_cast<GifPixelType>(i);
    }
  while (colors.size() & (colors.size() - 1) || colors.size() < 2) colors.push_back({0, 0, 0});
  std::string out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, write_to_string, &err);
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(colors.size()), colors.data());
  // Selects GIF89a, the version that defines the graphics control extension carrying transparency.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, static_cast<int>(picture.width), static_cast<int>(picture.height), 8, 0, map);
  GifByteType gce[4] = {1, 0, 0, 0};  // transparent index 0
  EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce);
  EGifPutImageDesc(gif, 0, 0, static_cast<int>(picture.width), static_cast<int>(picture.height), interlaced, nullptr);
  std::vector<uint32_t> rows;
  if (interlaced) {
    // giflib writes lines in the order they are handed over, so the interlaced order is made here.
    // A height of 10 gives rows 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
    const uint32_t start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (uint32_t y = start[pass]; y < picture.height; y += step[pass]) rows.push_back(y);
  } else {
    for (uint32_t y = 0; y < picture.height; ++y) rows.push_back(y);
  }
  for (uint32_t y : rows)
    EGifPutLine(gif, &pixels[static_cast<size_t>(y) * picture.width], static_cast<int>(picture.width));
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return out;
}

void put_u16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>(v >> 8);
}

void put_u32(std::string& out, uint32_t v) {
  // Lowest byte first: 0x01020304 is appended as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

namespace {
uint32_t crc32_of(const std::string& bytes) {
  uint32_t crc = 0xffffffffu;
  for (unsigned char c : bytes) {
    crc ^= c;
    // One step per bit, lowest first, with the CRC-32 polynomial in its bit-reversed form, as PNG
    // requires.
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xedb88320u ^ (crc >> 1) : crc >> 1;
  }
  return crc ^ 0xffffffffu;
}
}  // namespace

// The length counts only the data, while the CRC covers type and data. Both are big-endian, so
// put_u32 cannot be used here. An "IEND" chunk without data comes out as four zero bytes, the
// type, then ae 42 60 82.
std::string png_chunk(const std::string& type, const std::string& data) {
  std::string out;
  uint32_t n = static_cast<uint32_t>(data.size());
  for (int i = 3; i >= 0; --i) out += static_cast<char>((n >> (8 * i)) & 0xff);
  std::string body = type + data;
  out += body;
  uint32_t crc = crc32_of(body);
  for (int i = 3; i >= 0; --i) out += static_cast<char>((crc >> (8 * i)) & 0xff);
  return out;
}

}  // namespace pebblenook::testing
