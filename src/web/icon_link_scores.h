#pragma once
// Scores of the icon links of a page head (see icon_candidates). Tags of a head without ">" all
// run to its end, so their attribute values overlap: each value is then a suffix of a longer one
// ending at the same place. Such values are read together, once, so scoring stays linear.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace pebblenook::web::detail {

struct LinkTag {
  std::optional<std::string_view> rel, href, sizes, type;  // views into the head
};

// Per tag, its score, or none when it is no icon candidate (no usable href, a mask-icon, or a
// rel without "icon" or an "apple-touch-icon" token).
std::vector<std::optional<uint32_t>> score_link_tags(const std::vector<LinkTag>& tags);

}  // namespace pebblenook::web::detail
