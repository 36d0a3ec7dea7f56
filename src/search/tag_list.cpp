#include "search/tag_list.h"

namespace pebblenook {

std::vector<std::string> tag_names(const std::vector<TagRow>& rows) {
  std::vector<std::string> out;
  out.reserve(rows.size());
  for (const TagRow& row : rows) out.push_back(row.tag);
  return out;
}

Result<std::vector<std::string>> distinct_tags(const Library& library) {
  // The index keeps the tags in use: the list is read from there, never gathered from the items.
  std::vector<TagRow> rows;
  if (auto read = read_tag_rows(
          library, "", [] { return false; }, rows);
      !read)
    return Error{read.error()};
  return tag_names(rows);
}

}  // namespace pebblenook
