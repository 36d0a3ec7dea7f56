/*
 * Finds a picture's format and size from its header bytes. read_image_size matches the signature
 * and passes the bytes to one reader per format, which checks the lengths and picks the fields out
 * at fixed offsets, or walks segments for JPEG and directory entries for ICO. The byte helpers do
 * no bounds checks, so each reader must test the length before it calls them. A header that is cut
 * short or malformed gives nullopt, not a guess.
 */
#include "colors/image_size.h"

#include <cstring>
#include <string>

namespace pebblenook {

namespace {
// The cast to unsigned char keeps a byte such as 0xFF at 255 where plain char is signed.
uint32_t u8(std::string_view b, size_t i) { return static_cast<unsigned char>(b[i]); }
uint32_t be16(std::string_view b, size_t i) { return (u8(b, i) << 8) | u8(b, i + 1); }
uint32_t be32(std::string_view b, size_t i) { return (be16(b, i) << 16) | be16(b, i + 2); }
uint32_t le16(std::string_view b, size_t i) { return u8(b, i) | (u8(b, i + 1) << 8); }
uint32_t le24(std::string_view b, size_t i) { return le16(b, i) | (u8(b, i + 2) << 16); }
uint32_t le32(std::string_view b, size_t i) { return le16(b, i) | (le16(b, i + 2) << 16); }
// The length test comes first because substr throws when at lies past the end.
bool starts(std::string_view b, size_t at, std::string_view sig) {
  return b.size() >= at + sig.size() && b.substr(at, sig.size()) == sig;
}

const std::string_view PNG_SIGNATURE("\x89PNG\r\n\x1a\n", 8);

std::optional<ImageSize> png_size(std::string_view b) {
  // The first chunk must be IHDR: length, "IHDR", width, height (big-endian).
  if (b.size() < 24 || !starts(b, 0, PNG_SIGNATURE) || !starts(b, 12, "IHDR")) return std::nullopt;
  // The 8-byte signature, 4-byte length and 4-byte type put the width at 16.
  return ImageSize{PictureFormat::Png, be32(b, 16), be32(b, 20)};
}

std::optional<ImageSize> gif_size(std::string_view b) {
  if (b.size() < 10 || !(starts(b, 0, "GIF87a") || starts(b, 0, "GIF89a"))) return std::nullopt;
  // This is the logical screen's size, which a single frame may not fill.
  return ImageSize{PictureFormat::Gif, le16(b, 6), le16(b, 8)};
}

// Walks the segments from just after the start marker until a frame header turns up. Each round
// must begin on 0xFF; otherwise the walk has lost its place and gives up.
std::optional<ImageSize> jpeg_size(std::string_view b) {
  if (b.size() < 4 || u8(b, 0) != 0xFF || u8(b, 1) != 0xD8) return std::nullopt;
  size_t i = 2;
  for (;;) {
    if (i >= b.size() || u8(b, i) != 0xFF) return std::nullopt;
    while (i < b.size() && u8(b, i) == 0xFF) ++i;  // fill bytes
    if (i >= b.size()) return std::nullopt;
    uint32_t marker = u8(b, i++);
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // end or scan before any frame header
    if (i + 2 > b.size()) return std::nullopt;
    uint32_t length = be16(b, i);
    if (length < 2) return std::nullopt;
    // C4, C8 and CC fall inside the range but are not frame headers: they are Huffman tables, a
    // reserved code and arithmetic coding conditioning.
    bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      // length, precision, height, width
      if (length < 7 || i + 7 > b.size()) return std::nullopt;
      return ImageSize{PictureFormat::Jpeg, be16(b, i + 5), be16(b, i + 3)};
    }
    // The length counts its own two bytes but not the marker, so a length of 16 read at i = 4
    // leads to the next marker at 20. Lengths under 2 were refused above, so i moves past the
    // length field.
    i += length;
  }
}

std::optional<ImageSize> webp_size(std::string_view b) {
  if (b.size() < 30 || !starts(b, 0, "RIFF") || !starts(b, 8, "WEBP")) return std::nullopt;
  if (starts(b, 12, "VP8 ")) {
    // Frame tag (3 bytes), start code 9D 01 2A, then 14-bit width and height.
    if (u8(b, 23) != 0x9D || u8(b, 24) != 0x01 || u8(b, 25) != 0x2A) return std::nullopt;
    // The mask removes the top two bits of each field, which hold a scaling hint.
    return ImageSize{PictureFormat::Webp, le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF};
  }
  if (starts(b, 12, "VP8L")) {
    if (u8(b, 20) != 0x2F) return std::nullopt;
    uint32_t bits = le32(b, 21);
    // Both sizes are stored less one in 14 bits each, width lowest: 639 means 640, and zero is
    // impossible.
    return ImageSize{PictureFormat::Webp, (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
  }
  // The extended header gives the canvas size, again stored less one, in 24 bits each.
  if (starts(b, 12, "VP8X")) return ImageSize{PictureFormat::Webp, le24(b, 24) + 1, le24(b, 27) + 1};
  return std::nullopt;
}

std::optional<ImageSize> bmp_size(std::string_view b) {
  if (b.size() < 26 || !starts(b, 0, "BM")) return std::nullopt;
  uint32_t header = le32(b, 14);
  // The 12-byte header has 16-bit sizes; the longer ones read below have signed 32-bit sizes.
  if (header == 12) return ImageSize{PictureFormat::Bmp, le16(b, 18), le16(b, 20)};
  if (header < 16) return std::nullopt;
  int32_t width = static_cast<int32_t>(le32(b, 18));
  int32_t height = static_cast<int32_t>(le32(b, 22));  // negative: rows stored top-down
  // INT32_MIN has no positive counterpart in 32 bits, so negating it below would overflow.
  if (width < 0 || height == INT32_MIN) return std::nullopt;
  return ImageSize{PictureFormat::Bmp, static_cast<uint32_t>(width),
                   static_cast<uint32_t>(height < 0 ? -height : height)};
}

std::optional<ImageSize> ico_size(std::string_view b) {
  if (b.size() < 6 || !starts(b, 0, std::string_view("\0\0\1\0", 4))) return std::nullopt;
  uint32_t count = le16(b, 4);
  if (count == 0 || b.size() < 6 + 16 * static_cast<size_t>(count)) return std::nullopt;
  size_t best = 0;
  uint64_t best_area = 0;
  uint32_t best_bits = 0;
  for (uint32_t k = 0; k < count; ++k) {
    size_t e = 6 + 16 * static_cast<size_t>(k);
    uint64_t w = u8(b, e) ? u8(b, e) : 256, h = u8(b, e + 1) ? u8(b, e + 1) : 256;
    uint32_t bits = le16(b, e + 6);
    // The first entry is taken unconditionally. Later ones need a larger area, or the same area
    // with more bits, so the earlier entry wins a full tie.
    if (k == 0 || w * h > best_area || (w * h == best_area && bits > best_bits)) {
      best = e;
      best_area = w * h;
      best_bits = bits;
    }
  }
  uint32_t w = u8(b, best) ? u8(b, best) : 256, h = u8(b, best + 1) ? u8(b, best + 1) : 256;
  // A PNG inside the icon knows its true size (the directory caps it at 256).
  size_t offset = le32(b, best + 12);
  // starts is also false when only part of the signature is present; the test after this block
  // catches that case.
  if (offset < b.size() && starts(b, offset, PNG_SIGNATURE)) {
    auto inner = png_size(b.substr(offset));
    if (!inner) return std::nullopt;
    return ImageSize{PictureFormat::Ico, inner->width, inner->height};
  }
  // The picture's data lies beyond the given bytes: it may be a PNG, so nothing can be said yet.
  if (offset + 8 > b.size()) return std::nullopt;
  return ImageSize{PictureFormat::Ico, w, h};
}
}  // namespace

std::optional<ImageSize> read_image_size(std::string_view bytes) {
  if (starts(bytes, 0, PNG_SIGNATURE)) return png_size(bytes);
  if (starts(bytes, 0, "\xFF\xD8\xFF")) return jpeg_size(bytes);
  // Only the common prefix is tested here; gif_size insists on 87a or 89a.
  if (starts(bytes, 0, "GIF8")) return gif_size(bytes);
  if (starts(bytes, 0, "RIFF") && starts(bytes, 8, "WEBP")) return webp_size(bytes);
  if (starts(bytes, 0, "BM")) return bmp_size(bytes);
  if (starts(bytes, 0, std::string_view("\0\0\1\0", 4))) return ico_size(bytes);
  return std::nullopt;
}

std::optional<PictureFormat> picture_format_from_extension(std::string_view ext) {
  std::string e;
  // Lowers ASCII letters only, independent of the locale, so "PNG" matches "png".
  for (char c : ext) e += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (e == "png") return PictureFormat::Png;
  if (e == "jpg" || e == "jpeg") return PictureFormat::Jpeg;
  if (e == "gif") return PictureFormat::Gif;
  if (e == "webp") return PictureFormat::Webp;
  if (e == "bmp") return PictureFormat::Bmp;
  if (e == "ico") return PictureFormat::Ico;
  return std::nullopt;
}

}  // namespace pebblenook
