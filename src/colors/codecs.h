#pragma once
// The per-format decoders behind decode_image. Each checks the declared size with make_picture
// before it allocates the frame.
#include <string_view>

#include "colors/picture.h"

namespace pebblenook::codecs {

Result<Picture> decode_png(std::string_view bytes);
// With min_width and min_height, at the smallest of 1/2, 1/4 and 1/8 of its size that still
// covers them (each side rounded up), or whole when none does.
Result<Picture> decode_jpeg(std::string_view bytes, uint32_t min_width = 0, uint32_t min_height = 0);
Result<Picture> decode_webp(std::string_view bytes);
Result<Picture> decode_gif(std::string_view bytes);
Result<Picture> decode_bmp(std::string_view bytes);
Result<Picture> decode_ico(std::string_view bytes);

// A BMP without its file header, as ICO files embed it: the height counts the colour rows and
// the AND mask together, and the mask gives transparency when there is no alpha channel.
Result<Picture> decode_dib(std::string_view bytes, bool icon);

}  // namespace pebblenook::codecs
