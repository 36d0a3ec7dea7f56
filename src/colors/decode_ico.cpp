// ICO files: a directory of pictures of several sizes; the largest (then the deepest) is decoded.
// Each entry holds a PNG file or a DIB with an AND mask.
#include <fmt/format.h>

#include "colors/codecs.h"

namespace pebblenook::codecs {

namespace {

// Reads four bytes, lowest first; the caller makes sure at + 3 is inside b. The top byte is
// widened before its shift, since a value of 128 or more moved up by 24 does not fit an int.
uint32_t u32(std::string_view b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 | static_cast<uint8_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

}  // namespace

Result<Picture> decode_ico(std::string_view bytes) {
  if (bytes.size() < 6) return make_error("ICO: the header is cut off");
  size_t count = static_cast<uint8_t>(bytes[4]) | static_cast<uint8_t>(bytes[5]) << 8;
  if (count == 0) return make_error("ICO: the file holds no picture");
  if (bytes.size() < 6 + count * 16) return make_error("ICO: the directory is cut off");
  // The value count is no valid index, so it marks that no usable entry has been found yet.
  size_t best = count;
  uint64_t best_area = 0;
  unsigned best_bpp = 0;
  for (size_t i = 0; i < count; ++i) {
    size_t at = 6 + i * 16;
    uint64_t w = static_cast<uint8_t>(bytes[at]), h = static_cast<uint8_t>(bytes[at + 1]);
    unsigned bpp = static_cast<uint8_t>(bytes[at + 6]) | static_cast<uint8_t>(bytes[at + 7]) << 8;
    // A stored 0 stands for 256, so a 0 x 0 entry counts as 65536 pixels and beats 128 x 128.
    uint64_t area = (w ? w : 256) * (h ? h : 256);
    uint32_t size = u32(bytes, at + 8), offset = u32(bytes, at + 12);
    // Subtracting after the offset test cannot wrap, while offset + size could in 32 bits. A bad
    // entry is passed over, so a smaller intact one can still be chosen.
    if (offset > bytes.size() || size > bytes.size() - offset || size == 0) continue;
    if (best == count || area > best_area || (area == best_area && bpp > best_bpp)) {
      best = i;
      best_area = area;
      best_bpp = bpp;
    }
  }
  if (best == count) return make_error("ICO: every entry points outside the file");
  size_t at = 6 + best * 16;
  std::string_view data = bytes.substr(u32(bytes, at + 12), u32(bytes, at + 8));
  if (detect_picture_format(data) == PictureFormat::Png) return decode_png(data);
  return decode_dib(data, true);
}

}  // namespace pebblenook::codecs
