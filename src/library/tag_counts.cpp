#include "library/tag_counts.h"

#include <algorithm>
#include <unordered_map>

#include "library/library.h"
#include "text/unicode.h"

namespace pebblenook {

Result<std::vector<TagCount>> tag_counts_query(const Library& library) {
  // Many items share the same tags text: each distinct text is split once and counts for all of
  // its items (the tags index hands the texts over already grouped).
  auto rows = library.db.prepare("SELECT tags, count(*) FROM items WHERE tags != '' GROUP BY tags");
  if (!rows) return make_error(rows.error());
  std::unordered_map<std::string, uint64_t> counts;
  for (;;) {
    auto row = rows->step();
    if (!row) return make_error(row.error());
    if (!*row) break;
    const auto items = static_cast<uint64_t>(rows->column_int(1));
    for (auto& tag : text::split_white_space(rows->column_text(0))) counts[std::move(tag)] += items;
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
