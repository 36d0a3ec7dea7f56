#include "colors/model_picture.h"

#include <algorithm>

#include "colors/jpeg_encode.h"
#include "colors/resample.h"

namespace pebblenook {

Picture shrink_for_model(Picture picture) {
  if (std::max(picture.width, picture.height) <= MODEL_PICTURE_SIDE) return picture;
  FitSize size = fit_within(picture.width, picture.height, MODEL_PICTURE_SIDE, MODEL_PICTURE_SIDE);
  return resample(picture, size.width, size.height, ResampleFilter::Box);
}

Result<std::string> model_picture_jpeg(std::string_view file_bytes) {
  auto decoded = decode_image(file_bytes);
  if (!decoded) return make_error(decoded.error());
  return encode_jpeg(shrink_for_model(std::move(*decoded)), MODEL_PICTURE_QUALITY);
}

}  // namespace pebblenook
