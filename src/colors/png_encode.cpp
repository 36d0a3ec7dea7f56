/*
 * Encodes a picture as a PNG in memory with libpng's simplified API, called twice: first without a
 * buffer to learn the size, then to write the bytes.
 */
#include "colors/png_encode.h"

#include <png.h>

#include <fmt/format.h>

namespace pebblenook {

Result<std::string> encode_png(const Picture& picture, bool opaque) {
  Picture rgb;
  const Picture* source = &picture;
  if (opaque) {
    rgb.width = picture.width;
    rgb.height = picture.height;
    rgb.rgba.reserve(picture.rgba.size() / 4 * 3);
    // Alpha is dropped, not blended: a fully transparent red pixel (255, 0, 0, 0) comes out solid
    // red.
    for (size_t i = 0; i < picture.rgba.size(); i += 4)
      rgb.rgba.insert(rgb.rgba.end(), &picture.rgba[i], &picture.rgba[i] + 3);
    source = &rgb;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = picture.width;
  image.height = picture.height;
  image.format = opaque ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, source->rgba.data(), 0, nullptr))
    return make_error(fmt::format("PNG: {}", image.message));
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, source->rgba.data(), 0, nullptr))
    return make_error(fmt::format("PNG: {}", image.message));
  // The second call sets size to the bytes it wrote.
  out.resize(size);
  return out;
}

}  // namespace pebblenook
