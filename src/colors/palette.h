#pragma once
// The palette of a picture: up to five colours that each cover at least 6 % of its opaque pixels,
// the most dominant first, as "#rrggbb" texts.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "colors/picture.h"

namespace pebblenook {

// Never fails: bytes that cannot be decoded (including pictures over the pixel limit) give an
// empty palette. Stateless; any thread may call it.
std::vector<std::string> image_palette(std::string_view bytes);
// As image_palette, but none when the decode was refused because the decode budget was busy
// (the picture is to be tried again later; an empty palette is the picture's own).
std::optional<std::vector<std::string>> image_palette_unless_busy(std::string_view bytes);

// The palette of an already decoded picture.
std::vector<std::string> picture_palette(const Picture& picture);

}  // namespace pebblenook
