#pragma once
// The picture the local vision model is shown: the saved picture decoded, shrunk to fit a
// 768 x 768 box with its aspect kept (never enlarged), and sent as a JPEG of quality 75.
#include <cstdint>
#include <string>
#include <string_view>

#include "colors/picture.h"
#include "core/result.h"

namespace pebblenook {

inline constexpr uint32_t MODEL_PICTURE_SIDE = 768;
inline constexpr int MODEL_PICTURE_QUALITY = 75;

// The picture itself when both sides are at most MODEL_PICTURE_SIDE, else its area average at the
// size fit_within gives for the box.
Picture shrink_for_model(Picture picture);

// The picture decoded and shrunk as shrink_for_model says; the decoder's text when it fails. A
// JPEG may be decoded at a fraction of its size first (decode_image_at_least).
Result<Picture> picture_for_model(std::string_view file_bytes);

// picture_for_model encoded with encode_jpeg at MODEL_PICTURE_QUALITY.
Result<std::string> model_picture_jpeg(std::string_view file_bytes);

}  // namespace pebblenook
