/*
 * Recognises a picture's format by its leading bytes and hands the bytes to the matching codec. It
 * also holds what the codecs share: a size check, and a pixel buffer paid for from a common decode
 * budget. A codec asks for its buffer once it knows the size, fills it, and may then call
 * end_decoding to give back what only the decoding needed. The ICO codec comes back here to
 * recognise the data inside an entry.
 */
#include <fmt/format.h>

#include "colors/codecs.h"
#include "colors/decode_budget.h"
#include "colors/picture.h"

namespace pebblenook {

namespace {

// substr clamps the length, so input shorter than the prefix compares unequal.
bool starts_with(std::string_view bytes, std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; }

}  // namespace

PictureFormat detect_picture_format(std::string_view bytes) {
  using namespace std::literals;
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n"sv)) return PictureFormat::Png;
  if (starts_with(bytes, "\xff\xd8\xff"sv)) return PictureFormat::Jpeg;
  if (bytes.size() >= 12 && starts_with(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP") return PictureFormat::Webp;
  if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return PictureFormat::Gif;
  if (starts_with(bytes, "BM")) return PictureFormat::Bmp;
  // The sv suffix keeps the zero bytes; a plain literal would end at the first one and leave an
  // empty prefix, which matches everything.
  if (starts_with(bytes, "\0\0\1\0"sv)) return PictureFormat::Ico;
  return PictureFormat::Unknown;
}

// Zero sizes are refused first, which also keeps the division by width below valid.
Status check_picture_size(uint64_t width, uint64_t height) {
  if (width == 0 || height == 0) return make_error(fmt::format("the picture has no pixels ({} × {})", width, height));
  // Checked by division so that absurd declared sizes cannot overflow the product.
  if (width > MAX_PICTURE_PIXELS || height > MAX_PICTURE_PIXELS / width)
    return make_error(fmt::format("the picture is too large to decode ({} × {} pixels)", width, height));
  return {};
}

Result<Picture> make_picture(uint64_t width, uint64_t height) {
  if (Status size = check_picture_size(width, height); !size) return make_error(size.error());
  Picture picture;
  picture.width = static_cast<uint32_t>(width);
  picture.height = static_cast<uint32_t>(height);
  picture.rgba.resize(width * height * 4);
  return picture;
}

Result<Picture> make_decoded_picture(uint64_t width, uint64_t height, uint64_t working) {
  if (Status size = check_picture_size(width, height); !size) return make_error(size.error());
  // Reserved before the pixels are allocated, so a refusal costs no picture memory. A 1000 x 500
  // picture with no working bytes asks for 2,000,000.
  auto share = decode_budget().reserve(width * height * 4 + working);
  if (!share) return make_error(share.error());
  auto picture = make_picture(width, height);
  // The share moves into the picture and so stays held after this function returns.
  if (picture) picture->budget_share = std::move(*share);
  return picture;
}

// Cuts the share down to the pixel bytes, dropping the working part. A picture from make_picture
// alone has no share and is left as it is.
void end_decoding(Picture& picture) {
  if (!picture.budget_share) return;
  picture.budget_share->shrink_to(picture.rgba.size());
}

Result<Picture> decode_image(std::string_view bytes) {
  switch (detect_picture_format(bytes)) {
    case PictureFormat::Png: return codecs::decode_png(bytes);
    case PictureFormat::Jpeg: return codecs::decode_jpeg(bytes);
    case PictureFormat::Webp: return codecs::decode_webp(bytes);
    case PictureFormat::Gif: return codecs::decode_gif(bytes);
    case PictureFormat::Bmp: return codecs::decode_bmp(bytes);
    case PictureFormat::Ico: return codecs::decode_ico(bytes);
    case PictureFormat::Unknown: break;
  }
  return make_error("the picture format is not recognised");
}

Result<Picture> decode_image_at_least(std::string_view bytes, uint32_t min_width, uint32_t min_height) {
  if (detect_picture_format(bytes) == PictureFormat::Jpeg) return codecs::decode_jpeg(bytes, min_width, min_height);
  return decode_image(bytes);
}

}  // namespace pebblenook
