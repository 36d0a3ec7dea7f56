#include "colors/model_picture.h"

#include <algorithm>

#include "colors/image_size.h"
#include "colors/jpeg_encode.h"
#include "colors/resample.h"

namespace pebblenook {

Picture shrink_for_model(Picture picture) {
  if (std::max(picture.width, picture.height) <= MODEL_PICTURE_SIDE) return picture;
  FitSize size = fit_within(picture.width, picture.height, MODEL_PICTURE_SIDE, MODEL_PICTURE_SIDE);
  return resample(picture, size.width, size.height, ResampleFilter::Box);
}

Result<Picture> picture_for_model(std::string_view file_bytes) {
  // The size the model is shown follows from the picture's own. A large JPEG is decoded straight
  // at a fraction of its size that still covers it, which spares most of the decoding, the
  // averaging and the memory (a camera picture is a 96 MB frame at full size).
  auto size = read_image_size(file_bytes);
  if (size && size->format == PictureFormat::Jpeg && size->width > 0 && size->height > 0 &&
      std::max(size->width, size->height) > MODEL_PICTURE_SIDE) {
    FitSize fit = fit_within(size->width, size->height, MODEL_PICTURE_SIDE, MODEL_PICTURE_SIDE);
    auto decoded = decode_image_at_least(file_bytes, fit.width, fit.height);
    if (!decoded) return make_error(decoded.error());
    return resample(*decoded, fit.width, fit.height, ResampleFilter::Box);
  }
  auto decoded = decode_image(file_bytes);
  if (!decoded) return make_error(decoded.error());
  return shrink_for_model(std::move(*decoded));
}

Result<std::string> model_picture_jpeg(std::string_view file_bytes) {
  auto picture = picture_for_model(file_bytes);
  if (!picture) return make_error(picture.error());
  return encode_jpeg(*picture, MODEL_PICTURE_QUALITY);
}

}  // namespace pebblenook
