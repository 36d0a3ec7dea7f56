#pragma once
// The per-format decoders behind decode_image. Each checks the declared size with make_picture
// before it allocates the frame.
#include <string_view>

#include "colors/picture.h"

namespace pebblenook::codecs {

Result<Picture> decode_png(std::string_view bytes);
Result<Picture> decode_jpeg(std::string_view bytes);
Result<Picture> decode_webp(std::string_view bytes);
Result<Picture> decode_gif(std::string_view bytes);
Result<Picture> decode_bmp(std::string_view bytes);
Result<Picture> decode_ico(std::string_view bytes);

// A BMP without its file header, as ICO files embed it: the height counts the colour rows and
// the AND mask together, and the mask gives transparency when there is no alpha channel.
Result<Picture> decode_dib(std::string_view bytes, bool icon);

}  // namespace pebblenook::codecs
