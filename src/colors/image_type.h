#pragma once
// Recognising a picture's type by its first bytes.
#include <optional>
#include <string>
#include <string_view>

namespace pebblenook {

// "jpg", "gif", "png", "webp", "avif", "ico" by the first bytes, "svg" by a content type starting
// with "image/svg"; nothing when the bytes are none of these.
std::optional<std::string> sniff_image_ext(std::string_view bytes, std::string_view content_type);

}  // namespace pebblenook
