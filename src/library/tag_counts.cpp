/*
 * Reads the tag table in tag order and folds its rows into one sorted count per tag. Rows pile up
 * in the caller's vector, so several reads can feed a single count_tags call.
 */
#include "library/tag_counts.h"

#include <algorithm>
#include <unordered_map>

#include "library/library.h"
#include "text/unicode.h"

namespace pebblenook {

const char* const TAG_ROWS_AFTER = "SELECT tag, items FROM tag_table WHERE tag > ?1 ORDER BY tag";

Result<bool> read_tag_rows(const Library& library, const std::string& after, const std::function<bool()>& enough,
                           std::vector<TagRow>& out) {
  auto rows = library.db.prepare_kept(TAG_ROWS_AFTER);
  if (!rows) return make_error(rows.error());
  rows->bind(1, after);
  for (;;) {
    auto row = rows->step();
    if (!row) return make_error(row.error());
    if (!*row) return true;
    out.push_back({rows->column_text(0), static_cast<uint64_t>(rows->column_int(1))});
    // Asked after the append, so a stop loses no row; stopping on the very last row still answers
    // false, and the next read finds none.
    if (enough()) return false;
  }
}

std::vector<TagCount> count_tags(const std::vector<TagRow>& rows) {
  std::unordered_map<std::string, uint64_t> counts;
  // Rows "a b" with 2 items and "a" with 3 give a = 5, b = 2.
  for (const TagRow& row : rows)
    for (auto& tag : text::split_white_space(row.tag)) counts[std::move(tag)] += row.items;
  std::vector<TagCount> out;
  out.reserve(counts.size());
  for (auto& [tag, count] : counts) out.push_back({tag, count});
  // std::string compares as unsigned bytes, a prefix first.
  std::sort(out.begin(), out.end(), [](const TagCount& a, const TagCount& b) {
    // Tags are unique here, so the tie-break keeps the hash map's order from showing.
    return a.count != b.count ? a.count > b.count : a.tag < b.tag;
  });
  return out;
}

Result<std::vector<TagCount>> tag_counts_query(const Library& library) {
  std::vector<TagRow> rows;
  if (auto read = read_tag_rows(
          library, "", [] { return false; }, rows);
      !read)
    return make_error(read.error());
  return count_tags(rows);
}

}  // namespace pebblenook
