#pragma once
// PNG files from decoded pictures (rendered PDF pages, folder icons).
#include <string>

#include "colors/picture.h"
#include "core/result.h"

namespace pebblenook {

// An 8-bit RGBA PNG; with opaque set, the alpha channel is left out.
Result<std::string> encode_png(const Picture& picture, bool opaque = false);

}  // namespace pebblenook
