#include "library/tag_counts.h"

#include <algorithm>
#include <unordered_map>

#include "library/library.h"
#include "text/unicode.h"

namespace pebblenook {

const char* const TAG_COUNTS = "SELECT tag, items FROM tag_table";

Result<std::vector<TagCount>> tag_counts_query(const Library& library) {
  // The index keeps each tag's count as items change (library/schema.cpp): one row per tag in
  // use, none per item. Its tags are split at spaces; a row written with other white space
  // between tags is split here.
  auto rows = library.db.prepare(TAG_COUNTS);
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
