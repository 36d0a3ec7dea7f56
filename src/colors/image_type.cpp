/*
 * Names a picture's file extension from its leading bytes, turning to the declared content type
 * only when no signature matches.
 */
#include "colors/image_type.h"

namespace pebblenook {

namespace {

bool starts_with(std::string_view bytes, std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; }

}  // namespace

std::optional<std::string> sniff_image_ext(std::string_view bytes, std::string_view content_type) {
  using namespace std::literals;
  if (starts_with(bytes, "\xff\xd8\xff"sv)) return "jpg";
  if (starts_with(bytes, "GIF8")) return "gif";
  if (starts_with(bytes, "\x89PNG"sv)) return "png";
  if (bytes.size() >= 12 && starts_with(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP") return "webp";
  // The first four bytes hold the box length, which varies, so the match starts at byte 4.
  if (bytes.size() >= 12 && bytes.substr(4, 8) == "ftypavif") return "avif";
  if (starts_with(bytes, "\0\0\1\0"sv)) return "ico";
  if (content_type.substr(0, 9) == "image/svg") return "svg";
  return std::nullopt;
}

}  // namespace pebblenook
