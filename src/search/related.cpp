/*
 * Finds items like a given one and builds the text and phrases that stand for it. With an
 * embedding, related_terms_query writes the nearest items to temp.ranked and joins the items to
 * it. Without one, or when no neighbour is found, it loads the item, ranks the matches of its
 * frequent terms in memory, and turns to related_terms_by_sql when that yields no page. Each query
 * cuts content to 600 characters and passes its rows to collect_item_rows.
 */
#include "search/related.h"

#include <algorithm>

#include "search/fts_rank.h"
#include "search/semantic.h"
#include "text/terms.h"
#include "text/unicode.h"

namespace pebblenook {
namespace {

constexpr size_t QUERY_TEXT_CHARS = 300;
// Bounds the work on long items: only this much of the content is counted for terms.
constexpr size_t CONTENT_CHARS = 20'000;
constexpr size_t MATCHED_TERMS = 10;

bool blank(std::string_view s) { return text::trim(s).empty(); }

std::string item_select() {
  return std::string("SELECT ") + ITEM_COLUMNS + ", substr(items.content, 1, 600) AS content FROM items ";
}

}  // namespace

// Views are used until the final join, so the item must stay unchanged meanwhile. The ". " appears
// only between two non-empty parts: title "Soup" and body "Boil water" give "Soup. Boil water",
// while a blank title gives the body alone. If everything is blank the result is empty, and
// embed_query then returns no vector.
std::string item_query_string(const Item& item) {
  std::string_view body;
  if (item.kind == "note" || item.kind == "quote") {
    body = item.content;
  } else {
    for (const std::string* s : {&item.description, &item.note, &item.ocr, &item.content})
      if (!blank(*s)) {
        body = *s;
        break;
      }
  }
  std::string_view title = text::trim(item.title);
  body = text::trim(body);
  std::string joined(title);
  if (!title.empty() && !body.empty()) joined += ". ";
  joined += body;
  return text::take_chars(joined, QUERY_TEXT_CHARS);
}

std::optional<std::vector<float>> item_query_text(const Item& item) { return embed_query(item_query_string(item)); }

std::vector<std::string> related_match_phrases(const Item& item) {
  std::string tags = item.tags;
  // A hyphenated tag is split so that its parts count together with the same words in the text:
  // "slow-cooking" adds one to "slow" and one to "cooking".
  std::replace(tags.begin(), tags.end(), '-', ' ');
  std::string text = item.title + " " + item.title + " " + item.description + " " + tags + " " +
                     text::take_chars(item.content, CONTENT_CHARS) + " " + item.ocr;
  TermCounts counts = count_terms(text);
  std::vector<std::pair<std::string, int64_t>> terms(counts.begin(), counts.end());
  // Equal counts are ordered by the term itself, so which terms survive the cut to ten does not
  // depend on the order in which TermCounts yields them.
  std::sort(terms.begin(), terms.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  if (terms.size() > MATCHED_TERMS) terms.resize(MATCHED_TERMS);
  std::vector<std::string> phrases;
  for (const auto& [term, count] : terms) phrases.push_back("\"" + term + "\"");  // terms never hold a double quote
  return phrases;
}

std::string related_match_expression(const Item& item) {
  std::string expression;
  for (const auto& phrase : related_match_phrases(item)) expression += (expression.empty() ? "" : " OR ") + phrase;
  return expression;
}

Result<std::vector<Item>> related_terms_query(const Library& library, std::string_view id, int64_t limit,
                                              const std::optional<std::vector<float>>& embedding) {
  if (embedding) {
    // A negative limit is raised to 0 first, since converting it to size_t would ask for an
    // enormous number of neighbours.
    auto neighbours = similar_items(library, *embedding, id, static_cast<size_t>(std::max<int64_t>(limit, 0)));
    if (!neighbours) return Error{neighbours.error()};
    if (!neighbours->empty()) {
      // The table has to be filled before the next statement is prepared, because SQLite resolves
      // temp.ranked while preparing.
      if (auto filled = fill_ranked_table(library.db, *neighbours); !filled) return Error{filled.error()};
      // Column n holds the place in the ranking, so ordering by it restores best first. LIMIT is
      // still needed: similar_items may return up to four more than asked.
      auto stmt = library.db.prepare(item_select() + "JOIN temp.ranked s ON s.id = items.id ORDER BY s.n LIMIT ?1");
      if (!stmt) return Error{stmt.error()};
      stmt->bind(1, limit);
      return collect_item_rows(library, *stmt);
    }
  }
  auto item = load_item_full(library, id);
  if (!item) return Error{item.error()};
  const std::vector<std::string> phrases = related_match_phrases(*item);
  // An item without terms matches nothing, so the answer is empty and no match is run.
  if (phrases.empty()) return std::vector<Item>{};
  auto rid = library.db.prepare("SELECT rid FROM items WHERE id = ?1");
  if (!rid) return Error{rid.error()};
  rid->bind(1, id);
  auto found = rid->step();
  if (!found) return Error{found.error()};
  // The item's own row id goes along because an item must not be listed as like itself. Two levels
  // of result come back: an error, or an optional page whose absence means the ranking has to be
  // done in SQL.
  auto page = best_ranked_rows(library, phrases, limit, *found ? std::optional(rid->column_int(0)) : std::nullopt);
  if (!page) return Error{page.error()};
  if (!*page) return related_terms_by_sql(library, id, related_match_expression(*item), limit);
  // Only the page's rows are read, in the page's order.
  std::string rowids = "[";
  // The row ids become a JSON array such as [12,5,9]. json_each numbers its elements from 0 as
  // key, so sorting by key keeps the ranked order, and an empty page "[]" selects no rows.
  for (int64_t row : **page) rowids += (rowids.size() > 1 ? "," : "") + std::to_string(row);
  rowids += "]";
  // SQLite does not reorder the tables of a CROSS JOIN, so the short page drives the loop and
  // items are looked up by rid.
  auto stmt = library.db.prepare(std::string("SELECT ") + ITEM_COLUMNS +
                                 ", substr(items.content, 1, 600) AS content FROM json_each(?1) AS page "
                                 "CROSS JOIN items ON items.rid = page.value ORDER BY page.key");
  if (!stmt) return Error{stmt.error()};
  stmt->bind(1, rowids);
  return collect_item_rows(library, *stmt);
}

// Step m ranks every match once, page drops the item itself and keeps the lowest k values, and the
// last select reads those rows. IS NOT matters for an unknown id: its subquery is null, and a
// plain inequality with null would reject every match.
Result<std::vector<Item>> related_terms_by_sql(const Library& library, std::string_view id,
                                               const std::string& expression, int64_t limit) {
  // The page is chosen from the matches' ranks alone; only its rows are read in full.
  auto stmt = library.db.prepare(std::string("WITH m AS MATERIALIZED (SELECT rowid AS r, ") + rank_expression(library) +
                                 " AS k FROM items_fts WHERE items_fts MATCH ?1),\n"
                                 "page AS MATERIALIZED (SELECT r, k FROM m "
                                 "WHERE r IS NOT (SELECT rid FROM items WHERE id = ?2) ORDER BY k LIMIT ?3)\n" +
                                 "SELECT " + ITEM_COLUMNS +
                                 ", substr(items.content, 1, 600) AS content FROM page CROSS JOIN items "
                                 "ON items.rid = page.r ORDER BY page.k");
  if (!stmt) return Error{stmt.error()};
  stmt->bind(1, expression).bind(2, id).bind(3, limit);
  return collect_item_rows(library, *stmt);
}

}  // namespace pebblenook
