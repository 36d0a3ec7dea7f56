#include "search/tag_list.h"

#include <set>
#include <string_view>

#include "search/fts_rank.h"

namespace pebblenook {

Result<std::vector<std::string>> distinct_tags(const Library& library) {
  DocLengths* kept = library.doc_lengths.get();
  const auto read_at = kept ? kept->stamp(library.db.raw()) : std::nullopt;  // before the query reads
  if (read_at)
    if (auto tags = kept->kept_tags(*read_at)) return std::move(*tags);
  auto stmt = library.db.prepare("SELECT tags FROM items WHERE tags != ''");
  if (!stmt) return Error{stmt.error()};
  std::set<std::string, std::less<>> tags;  // std::string compares by unsigned bytes
  for (;;) {
    auto row = stmt->step();
    if (!row) return Error{row.error()};
    if (!*row) break;
    std::string text = stmt->column_text(0);
    std::string_view rest = text;
    while (!rest.empty()) {
      size_t space = rest.find(' ');
      std::string_view piece = rest.substr(0, space);
      if (!piece.empty() && !tags.contains(piece)) tags.emplace(piece);
      if (space == std::string_view::npos) break;
      rest.remove_prefix(space + 1);
    }
  }
  std::vector<std::string> out(tags.begin(), tags.end());
  if (read_at) kept->keep_tags(library.db.raw(), *read_at, out);
  return out;
}

}  // namespace pebblenook
