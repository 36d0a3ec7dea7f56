// The one rule for tag texts: lower case, no "#", no repeats, single spaces, and bounds on how
// many tags an item holds and how long one tag is.
#include <string>
#include <unordered_set>

#include <fmt/format.h>

#include "markdown/item_file.h"
#include "markdown/tags.h"
#include "text/unicode.h"

namespace pebblenook {

namespace {

enum class Bound { refuse, keep_first, none };

struct Normalized {
  std::string tags;
  size_t left_out = 0;
  std::string error;
};

Normalized normalize(std::string_view text, Bound bound) {
  // Tag texts come from the extension, imports and rules with no bound on their length, so a
  // repeat is found by hash rather than by searching the tags kept so far, and a refusal comes
  // at the first tag past the bound rather than after the whole text.
  std::unordered_set<std::string> seen;
  Normalized out;
  auto keep = [&](std::string_view piece) {
    while (!piece.empty() && piece.front() == '#') piece.remove_prefix(1);
    if (piece.empty() || !out.error.empty()) return;
    if (bound != Bound::none && piece.size() > MOST_TAG_CHARS && text::char_count(piece) > MOST_TAG_CHARS) {
      if (bound == Bound::keep_first) {
        ++out.left_out;
        return;
      }
      out.error = fmt::format("A tag can be at most 100 characters long; “{tag}…” is longer.",
                              fmt::arg("tag", text::take_chars(piece, 24)));
      return;
    }
    std::string tag = text::to_lower(piece);
    if (seen.contains(tag)) return;
    if (bound != Bound::none && seen.size() == MOST_TAGS) {
      if (bound == Bound::keep_first) {
        ++out.left_out;
        return;
      }
      out.error = TOO_MANY_TAGS;
      return;
    }
    if (!out.tags.empty()) out.tags += ' ';
    out.tags += tag;
    seen.insert(std::move(tag));
  };
  size_t start = 0;
  for (size_t i = 0; i < text.size() && out.error.empty();) {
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

}  // namespace

std::string normalize_tags(std::string_view text) { return normalize(text, Bound::none).tags; }

Result<std::string> normalize_tags_bounded(std::string_view text) {
  Normalized n = normalize(text, Bound::refuse);
  if (!n.error.empty()) return make_error(std::move(n.error));
  return std::move(n.tags);
}

KeptTags normalize_tags_keeping_first(std::string_view text) {
  Normalized n = normalize(text, Bound::keep_first);
  return KeptTags{std::move(n.tags), n.left_out};
}

}  // namespace pebblenook
