#pragma once
// Standard Base64 (RFC 4648 alphabet with "=" padding): written without line breaks, and read
// strictly: no white space, no missing or extra padding, no stray bits in the last character.
#include <optional>
#include <string>
#include <string_view>

namespace pebblenook {

// The text of the bytes, padded with "=" to a multiple of four characters.
std::string base64_encode(std::string_view bytes);

// The decoded bytes, or nothing when the text is not canonical standard Base64.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace pebblenook
