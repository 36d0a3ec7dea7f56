#pragma once
// Finds tags such as "<meta" or "<link" in a page and reads the first value of a few attributes
// of each, the way the page scans read them: the tag text runs from just after the tag name to
// the next ">" (or the end of the text), and the search for the next tag goes on right after the
// tag name, so tag texts may overlap. The scan stays linear in the text however they overlap.
#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace pebblenook::web {

constexpr size_t kMaxAttributeGroups = 4;
using TagValues = std::array<std::optional<std::string_view>, kMaxAttributeGroups>;

// `groups` holds up to four lists of lower-case attribute names; for each tag, on_tag gets per
// group the value of the first attribute whose name is in that list (values as written, views
// into `text`). `tag_start` is matched ASCII case-insensitively.
void scan_tags(std::string_view text, std::string_view tag_start,
               const std::vector<std::vector<std::string_view>>& groups,
               const std::function<void(const TagValues&)>& on_tag);

}  // namespace pebblenook::web
