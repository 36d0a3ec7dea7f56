#include "search/tag_list.h"

namespace pebblenook {

const char* const TAGS_IN_USE = "SELECT tag FROM tag_table ORDER BY tag";

Result<std::vector<std::string>> distinct_tags(const Library& library) {
  // The index keeps the tags in use (library/schema.cpp), in byte order by their key: the list is
  // read from there, never gathered from the items.
  auto stmt = library.db.prepare(TAGS_IN_USE);
  if (!stmt) return Error{stmt.error()};
  std::vector<std::string> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return Error{row.error()};
    if (!*row) break;
    out.push_back(stmt->column_text(0));
  }
  return out;
}

}  // namespace pebblenook
