// The one rule for tag texts: lower case, no "#", no repeats, single spaces.
#include <string>
#include <unordered_set>

#include "markdown/item_file.h"
#include "text/unicode.h"

namespace pebblenook {

std::string normalize_tags(std::string_view text) {
  // Tag texts come from the extension, imports and rules with no bound on their length, so a
  // repeat is found by hash rather than by searching the tags kept so far.
  std::unordered_set<std::string> seen;
  std::string out;
  auto keep = [&](std::string_view piece) {
    while (!piece.empty() && piece.front() == '#') piece.remove_prefix(1);
    if (piece.empty()) return;
    std::string tag = text::to_lower(piece);
    if (seen.contains(tag)) return;
    if (!out.empty()) out += ' ';
    out += tag;
    seen.insert(std::move(tag));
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
  return out;
}

}  // namespace pebblenook
