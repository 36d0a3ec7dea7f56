#include "colors/jpeg_encode.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include <fmt/format.h>

#include "colors/jpeg_errors.h"

namespace pebblenook {
namespace {

using jpeg::ErrorManager;
using jpeg::on_error;

// Everything that lives across setjmp is kept outside the function that calls it, so no
// destructor is skipped by the jump.
struct Encoder {
  jpeg_compress_struct info{};
  ErrorManager err{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::string failure;

  bool run(const Picture& picture, int quality) {
    info.err = jpeg_std_error(&err.base);
    err.base.error_exit = on_error;
    if (setjmp(err.jump)) {
      failure = fmt::format("JPEG: {}", err.message);
      return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = picture.width;
    info.image_height = picture.height;
    // The fourth byte of each pixel is read past, which drops alpha without a copy of the picture.
    info.input_components = 4;
    info.in_color_space = JCS_EXT_RGBX;
    jpeg_set_defaults(&info);  // YCbCr with a JFIF header
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
      auto row = const_cast<JSAMPROW>(picture.pixel(0, info.next_scanline));
      jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return true;
  }
};

}  // namespace

Result<std::string> encode_jpeg(const Picture& picture, int quality) {
  if (picture.width == 0 || picture.height == 0 || picture.rgba.size() != size_t{picture.width} * picture.height * 4)
    return make_error(fmt::format("JPEG: no picture to encode ({} × {})", picture.width, picture.height));
  Encoder encoder;
  bool ok = encoder.run(picture, quality);
  jpeg_destroy_compress(&encoder.info);
  std::string out;
  if (ok) out.assign(reinterpret_cast<const char*>(encoder.buffer), encoder.size);
  std::free(encoder.buffer);
  if (!ok) return make_error(encoder.failure);
  return out;
}

}  // namespace pebblenook
