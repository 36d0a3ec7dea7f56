#pragma once
// A picture's width and height read from its header alone, without decoding pixels.
#include <cstdint>
#include <optional>
#include <string_view>

#include "colors/picture.h"

namespace pebblenook {

struct ImageSize {
  PictureFormat format = PictureFormat::Unknown;
  uint32_t width = 0;
  uint32_t height = 0;
};

// The format by its signature, then its size. Nothing when the signature is unknown or the header
// is cut short or malformed (a JPEG whose frame header lies beyond the given bytes included).
// For an ICO, the largest picture of the directory counts.
std::optional<ImageSize> read_image_size(std::string_view bytes);

// "png", "jpg"/"jpeg", "gif", "webp", "bmp", "ico", in any case; nothing for other extensions.
std::optional<PictureFormat> picture_format_from_extension(std::string_view ext);

}  // namespace pebblenook
