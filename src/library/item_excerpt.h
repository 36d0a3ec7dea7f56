#pragma once
// The title of an item made from a social post: the post's first line of text.
#include <string>
#include <string_view>

namespace pebblenook {

// The first non-empty line of the text as plain text (backslashes removed, trimmed), cut to 100
// characters with "…" when longer; "Post by {name}" when the text has no such line.
std::string item_excerpt(std::string_view text, std::string_view name);

}  // namespace pebblenook
