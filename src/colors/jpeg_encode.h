#pragma once
// JPEG files from decoded pictures (what the local vision model is sent).
#include <string>

#include "colors/picture.h"
#include "core/result.h"

namespace pebblenook {

// A baseline JPEG with a JFIF header, 8-bit YCbCr; the alpha channel is dropped (the colours
// stay as stored). quality runs from 1 to 100.
Result<std::string> encode_jpeg(const Picture& picture, int quality);

}  // namespace pebblenook
