/*
 * Finds start tags and reports the values of wanted attributes, one callback per tag in page
 * order. Tags are grouped by the ">" they end at: a tag alone is read straight through, while
 * several sharing one ">" reuse each other's results, which keeps a page with many unclosed tags
 * from being read over and over. The reported values are views into the text and last only as long
 * as it does.
 */
#include "web/tag_scan.h"

#include <unordered_map>

#include "web/attribute_reader.h"
#include "web/html_text.h"

namespace pebblenook::web {
namespace {

// A begin of npos means not found, so an empty value, with begin equal to end, still counts as
// set.
struct Range {
  size_t begin = std::string_view::npos, end = 0;
  bool set() const { return begin != std::string_view::npos; }
};
using Found = std::array<Range, kMaxAttributeGroups>;

// Only the first argument is folded, so the wanted names must be given in lower case.
bool ascii_iequals(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (c != lower[i]) return false;
  }
  return true;
}

// The result indexes Found, so groups may hold at most kMaxAttributeGroups lists.
int group_of(std::string_view name, const std::vector<std::vector<std::string_view>>& groups) {
  for (size_t g = 0; g < groups.size(); ++g)
    for (auto wanted : groups[g])
      if (ascii_iequals(name, wanted)) return static_cast<int>(g);
  return -1;
}

TagValues to_values(std::string_view text, const Found& found) {
  TagValues values;
  for (size_t g = 0; g < kMaxAttributeGroups; ++g)
    if (found[g].set()) values[g] = text.substr(found[g].begin, found[g].end - found[g].begin);
  return values;
}

// One tag whose text no other tag shares: read it straight through.
Found read_alone(std::string_view text, size_t start, size_t end,
                 const std::vector<std::vector<std::string_view>>& groups) {
  Found found;
  detail::ScanningFinder finder(text, start, end);
  size_t q = detail::skip_separators(text, start, end);
  while (q < end) {
    auto step = detail::read_attribute(text, q, end, finder);
    if (step.has_attribute) {
      int g = group_of(text.substr(step.name_begin, step.name_end - step.name_begin), groups);
      // The first match wins across all names of a group: with {"name", "property"}, whichever
      // stands first in the tag.
      if (g >= 0 && !found[g].set()) found[g] = Range{step.value_begin, step.value_end};
    }
    q = detail::skip_separators(text, step.next, end);
  }
  return found;
}

// Several tags that all end at `end`: reading from one attribute boundary always gives the same
// attributes up to `end`, whichever tag got there, so the rest of a tag is looked up once per
// boundary and shared.
void read_overlapping(std::string_view text, const std::vector<size_t>& starts, size_t end,
                      const std::vector<std::vector<std::string_view>>& groups,
                      const std::function<void(const TagValues&)>& on_tag) {
  detail::ListFinder finder(text, starts.front(), end);
  std::unordered_map<size_t, Found> rest;  // boundary (after separators) -> first values from there
  struct Visited {
    size_t at;
    int group;
    Range value;
  };
  std::vector<Visited> path;
  for (size_t start : starts) {
    path.clear();
    size_t q = detail::skip_separators(text, start, end);
    // Stops at a boundary an earlier tag already worked out; what follows it is in rest.
    while (q < end && !rest.count(q)) {
      auto step = detail::read_attribute(text, q, end, finder);
      int g = step.has_attribute ? group_of(text.substr(step.name_begin, step.name_end - step.name_begin), groups) : -1;
      path.push_back({q, g, Range{step.value_begin, step.value_end}});
      q = detail::skip_separators(text, step.next, end);
    }
    Found found = q < end ? rest[q] : Found{};
    // Goes backwards so that each boundary's entry holds the first values from there to the end:
    // with rel=a before rel=b, b is stored for the later boundary and a overwrites it for the
    // earlier one.
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      if (it->group >= 0) found[it->group] = it->value;  // earlier attributes win
      rest[it->at] = found;
    }
    on_tag(to_values(text, found));
  }
}

}  // namespace

void scan_tags(std::string_view text, std::string_view tag_start,
               const std::vector<std::vector<std::string_view>>& groups,
               const std::function<void(const TagValues&)>& on_tag) {
  size_t pos = 0;
  std::vector<size_t> starts;
  while (true) {
    size_t at = find_ascii_ci(text, tag_start, pos);
    if (at == std::string_view::npos) return;
    size_t start = at + tag_start.size();
    size_t end = text.find('>', start);
    // Without a ">" the tag runs to the end of the text, and the remaining tags all join its
    // group.
    if (end == std::string_view::npos) end = text.size();
    // Every further tag that begins before this one's ">" ends at the same ">".
    starts.assign(1, start);
    while (true) {
      size_t next = find_ascii_ci(text, tag_start, starts.back());
      if (next == std::string_view::npos || next >= end) break;
      starts.push_back(next + tag_start.size());
    }
    if (starts.size() == 1)
      on_tag(to_values(text, read_alone(text, start, end, groups)));
    else
      read_overlapping(text, starts, end, groups, on_tag);
    // The loop above found no further tag before end, so going on from the last start reports none
    // twice.
    pos = starts.back();
  }
}

}  // namespace pebblenook::web
