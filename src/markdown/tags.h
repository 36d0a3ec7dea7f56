#pragma once
// Bounds on the tags that come from outside (the extension, the window, imports, rules): tags come
// from people, so an item holds at most MOST_TAGS of them and a tag at most MOST_TAG_CHARS
// characters. normalize_tags (markdown/item_file.h) is the rule for the texts; an item file the
// user wrote is read by that rule alone, as they wrote it.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.h"

namespace pebblenook {

inline constexpr size_t MOST_TAGS = 500;
inline constexpr size_t MOST_TAG_CHARS = 100;
inline constexpr const char* TOO_MANY_TAGS = "An item can hold at most 500 tags; this one has more.";

// The tags of a text as normalize_tags gives them; an error past either bound, found at the first
// tag past it.
Result<std::string> normalize_tags_bounded(std::string_view text);

// The first MOST_TAGS tags of a text, over-long tags left out, and how many were left out: an
// import keeps what it can and says so.
struct KeptTags {
  std::string tags;
  size_t left_out = 0;
};
KeptTags normalize_tags_keeping_first(std::string_view text);

}  // namespace pebblenook
