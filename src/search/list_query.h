#pragma once
// The list and count queries of the library grid: plain, full-text or fused with semantic ranks.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/result.h"
#include "library/item.h"
#include "library/library.h"
#include "search/filter.h"
#include "search/search_plan.h"

namespace pebblenook {

enum class QueryForm { Plain, FullText, Fused };

// "WHERE " + the form's prefix + the twelve filter conditions. The fused prefix names the
// candidate columns of the fused query below.
std::string where_clause(QueryForm form);
// The ORDER BY text: the sort when it is one of the four known ones, else the form's default.
std::string order_clause(QueryForm form, const std::string& sort);
// True when every one of the twelve conditions is switched off by its parameter.
bool conditions_off(const Filter& filter, const SearchPlan& plan);

// The whole list statement (parameters ?1 to ?15). rank is the full-text rank expression:
// FTS5's rank column, or bm25_cached(items_fts) where the library has its lengths in memory.
std::string list_sql(QueryForm form, const std::string& sort, const std::string& rank = "rank");
// The full-text form in its default order, choosing the page before reading its rows; the
// parameters the text leaves out without conditions are not bound.
std::string ranked_page_sql(const std::string& rank, bool with_conditions);

// The fused form in its default order, in two steps: fill_fused_order numbers every candidate of
// the full-text expression and of `ranked` by fused score and creation time into the temporary
// table `fused` (pos, rid), reading no item row; fused_order_list_sql (parameters ?1 to ?15) then
// reads the items in that order, applying the conditions, until the page is full.
bool fused_order_applies(const std::string& sort);
Status fill_fused_order(const Db& db, const std::string& fts, const std::string& rank = "rank");
std::string fused_order_list_sql();

// A full-text match and its rank, ordered as SQL orders the rank: NULL first, then ascending,
// equal ranks by row id as the matches come.
struct RankedMatch {
  bool null = false;
  double k = 0;
  int64_t rid = 0;
};
inline bool rank_before(const RankedMatch& a, const RankedMatch& b) {
  if (a.null != b.null) return a.null;
  if (!a.null && a.k != b.k) return a.k < b.k;
  return a.rid < b.rid;
}
// Every match of the full-text expression with its rank, in row id order.
Result<std::vector<RankedMatch>> read_matches(const Db& db, const std::string& fts, const std::string& rank);

// The page of the fused form in its default order, with `ranked` filled: the same rows in the
// same order as fill_fused_order and fused_order_list_sql give, without numbering every match.
// Only the best matches are ordered: a match outside them, with no semantic position, scores
// below every one of them and below any semantic hit that scores more than its bound.
Result<std::vector<Item>> fused_page(const Library& library, const Filter& filter, const SearchPlan& plan,
                                     int64_t limit, int64_t offset, const std::string& rank = "rank");
// The count statement; the fused form counts as the full-text one.
std::string count_sql(QueryForm form);

// Binds all fifteen parameters by position.
void bind_filter(Stmt& stmt, const Filter& filter, const SearchPlan& plan, int64_t limit, int64_t offset);

// limit clamped to 1..500, offset below 1 read as 0.
int64_t clamp_limit(int64_t limit);
int64_t clamp_offset(int64_t offset);

// One page in display order. With a query vector and full-text words, the semantic step chooses
// between the full-text and the fused form. The caller holds AppState.
Result<std::vector<Item>> list_items_page(const Library& library, const Filter& filter, int64_t offset, int64_t limit,
                                          const std::optional<std::vector<float>>& vector, const Clock& clock);

// How many items the filter selects, counting full-text matches only. The caller holds AppState.
Result<int64_t> count_items_query(const Library& library, const Filter& filter, const Clock& clock);
Result<int64_t> count_items_query(const Library& library, const Filter& filter);

}  // namespace pebblenook
