#include "library/tag_counts.h"

#include <algorithm>
#include <unordered_map>

#include "library/library.h"
#include "text/unicode.h"

namespace pebblenook {

Result<std::vector<TagCount>> tag_counts_query(const Library& library) {
  auto rows = library.db.prepare("SELECT tags FROM items WHERE tags != ''");
  if (!rows) return make_error(rows.error());
  std::unordered_map<std::string, uint64_t> counts;
  for (;;) {
    auto row = rows->step();
    if (!row) return make_error(row.error());
    if (!*row) break;
    for (auto& tag : text::split_white_space(rows->column_text(0))) ++counts[std::move(tag)];
  }
  std::vector<TagCount> out;
  out.reserve(counts.size());
  for (auto& [tag, count] : counts) out.push_back({tag, count});
  // std::string compares as unsigned bytes, a prefix first.
  std::sort(out.begin(), out.end(), [](const TagCount& a, const TagCount& b) {
    return a.count != b.count ? a.count > b.count : a.tag < b.tag;
  });
  return out;
}

}  // namespace pebblenook
