/*
 * Decodes a PNG from memory with libpng's simplified API, reading the header first so that the
 * size is checked and budgeted before pixels are decoded.
 */
#include <png.h>

#include <fmt/format.h>

#include "colors/codecs.h"

namespace pebblenook::codecs {

Result<Picture> decode_png(std::string_view bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    return make_error(fmt::format("PNG: {}", image.message));
  auto picture = make_decoded_picture(image.width, image.height);
  if (!picture) {
    // png_image_finish_read, which would release libpng's state, is not reached on this path.
    png_image_free(&image);
    return picture;
  }
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_finish_read(&image, nullptr, picture->rgba.data(), 0, nullptr))
    return make_error(fmt::format("PNG: {}", image.message));
  return picture;
}

}  // namespace pebblenook::codecs
