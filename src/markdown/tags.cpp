// The one rule for tag texts: lower case, no "#", no repeats, single spaces.
#include <algorithm>

#include "markdown/item_file.h"
#include "text/unicode.h"

namespace pebblenook {

std::string normalize_tags(std::string_view text) {
  std::vector<std::string> kept;
  auto keep = [&](std::string_view piece) {
    while (!piece.empty() && piece.front() == '#') piece.remove_prefix(1);
    if (piece.empty()) return;
    std::string tag = text::to_lower(piece);
    if (std::find(kept.begin(), kept.end(), tag) == kept.end()) kept.push_back(std::move(tag));
  };
  size_t start = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t at = i;
    const char32_t c = text::next_char(text, i);
    if (c == ',' || text::is_white_space(c)) {
      keep(text.substr(start, at - start));
      start = i;
    }
  }
  keep(text.substr(start));
  std::string out;
  for (const auto& tag : kept) {
    if (!out.empty()) out += ' ';
    out += tag;
  }
  return out;
}

}  // namespace pebblenook
