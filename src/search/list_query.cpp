#include "search/list_query.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "library/item_count.h"
#include "search/fts_rank.h"
#include "search/semantic.h"

namespace pebblenook {
namespace {

constexpr const char* CONDITIONS =
    "(?2 = '' OR items.kind = ?2)"
    " AND (?3 = '' OR instr(' ' || items.tags || ' ', ' ' || ?3 || ' ') > 0)"
    " AND (?4 = '' OR color_near(items.colors, ?4))"
    " AND (?5 = 0 OR items.favorite = 1)"
    " AND (?8 = 0 OR (items.kind = 'bookmark' AND items.url_key IN"
    " (SELECT url_key FROM link_status WHERE status = 'broken')))"
    " AND (?9 = '' OR items.status = ?9)"
    " AND (?10 = '' OR instr(' ' || items.spaces || ' ', ' ' || ?10 || ' ') > 0)"
    " AND (?11 = 0 OR items.created_at >= ?11)"
    " AND (?12 = 0 OR items.created_at < ?12)"
    " AND (?13 = '' OR items.domain = ?13 OR substr(items.domain, -length(?13) - 1) = '.' || ?13)"
    " AND (?14 = '' OR items.kind = ?14)"
    " AND (?15 = '' OR instr(' ' || items.tags || ' ', ' ' || ?15 || ' ') > 0)";

// The fused form as first written joins every item to a windowed full-text subquery and to
// `ranked`; SQLite 3.40 plans that as items x matches (seconds on 10,000 items). This form starts
// from the candidates instead: the full-text matches numbered by rank and the ranked ids, merged
// per row id. The candidates that pass the conditions are numbered in display order, and only the
// page's rows are then read in full, so the sort carries no item texts. In the default order the
// candidates are numbered before any item row is read (fill_fused_order), and the page is read
// in that order until it is full. Either way the rows and their order are the same.
constexpr const char* FUSED_CANDIDATES_REST =
    "f AS MATERIALIZED (SELECT r, row_number() OVER (ORDER BY k) AS n FROM m),\n"
    "c AS (SELECT r AS rid, n AS fn, NULL AS sn FROM f"
    " UNION ALL SELECT items.rid, NULL, s.n FROM temp.ranked s JOIN items ON items.id = s.id),\n"
    "cand AS MATERIALIZED (SELECT rid, max(fn) AS fn, max(sn) AS sn FROM c GROUP BY rid),\n";

std::string fused_candidates(const std::string& rank) {
  // The ranks are read first and numbered after: numbering straight over the rank column takes
  // twice as long on SQLite 3.40.
  return "WITH m AS MATERIALIZED (SELECT rowid AS r, " + rank + " AS k FROM items_fts WHERE items_fts MATCH ?1),\n" +
         FUSED_CANDIDATES_REST;
}

constexpr const char* FUSED_DEFAULT_ORDER =
    "coalesce(1.0 / (60 + cand.fn), 0) + coalesce(1.0 / (60 + cand.sn), 0) DESC, items.created_at DESC";

std::string join_of(QueryForm form) {
  switch (form) {
    case QueryForm::Plain: return "";
    case QueryForm::FullText: return "JOIN items_fts ON items_fts.rowid = items.rid";
    case QueryForm::Fused: return "";
  }
  return "";
}

}  // namespace

bool conditions_off(const Filter& f, const SearchPlan& plan) {
  return f.kind.empty() && plan.tag.empty() && f.color.empty() && !plan.favorite && !f.broken && plan.status.empty() &&
         f.space.empty() && plan.since == 0 && plan.until == 0 && plan.parsed.site.empty() &&
         plan.parsed.kind.empty() && plan.parsed.tag.empty();
}

std::string where_clause(QueryForm form) {
  std::string out = "WHERE ";
  if (form == QueryForm::FullText) out += "items_fts MATCH ?1 AND ";
  return out + CONDITIONS;
}

std::string order_clause(QueryForm form, const std::string& sort) {
  if (sort == "newest") return "items.created_at DESC, items.id DESC";
  if (sort == "oldest") return "items.created_at ASC, items.id ASC";
  if (sort == "title") return "items.title = '', items.title COLLATE NOCASE, items.created_at DESC";
  if (sort == "site") return "items.domain = '', items.domain, items.created_at DESC";
  switch (form) {
    case QueryForm::Plain: return "items.created_at DESC, items.id DESC";
    case QueryForm::FullText: return "items_fts.rank";
    case QueryForm::Fused: return FUSED_DEFAULT_ORDER;
  }
  return "";
}

std::string list_sql(QueryForm form, const std::string& sort, const std::string& rank) {
  std::string columns = std::string("SELECT ") + ITEM_COLUMNS + ", substr(items.content, 1, 600) AS content ";
  if (form == QueryForm::Fused) {
    return fused_candidates(rank) +
           std::string("page AS MATERIALIZED (SELECT rid, pos FROM (SELECT cand.rid AS rid, ") +
           "row_number() OVER (ORDER BY " + order_clause(form, sort) + ") AS pos " +
           "FROM cand CROSS JOIN items ON items.rid = cand.rid " + where_clause(form) +
           ") ORDER BY pos LIMIT ?6 OFFSET ?7)\n" + columns +
           "FROM page CROSS JOIN items ON items.rid = page.rid ORDER BY page.pos";
  }
  return columns + "FROM items " + join_of(form) + " " + where_clause(form) + " ORDER BY " + order_clause(form, sort) +
         " LIMIT ?6 OFFSET ?7";
}

bool fused_order_applies(const std::string& sort) {
  return order_clause(QueryForm::Fused, sort) == FUSED_DEFAULT_ORDER;
}

std::string ranked_page_sql(const std::string& rank, bool with_conditions) {
  // The page is chosen from the matches' row ids and ranks alone; only its rows are then read
  // in full. Every full-text row belongs to an item row (the triggers on items keep them in
  // step), so without conditions the items need not be joined to choose the page.
  std::string page = "WITH m AS MATERIALIZED (SELECT rowid AS r, " + rank +
                     " AS k FROM items_fts WHERE items_fts MATCH ?1),\n"
                     "page AS MATERIALIZED (SELECT m.r AS rid, m.k AS k FROM m ";
  if (with_conditions) page += std::string("CROSS JOIN items ON items.rid = m.r WHERE ") + CONDITIONS + " ";
  return page + "ORDER BY m.k, m.r LIMIT ?6 OFFSET ?7)\n" + "SELECT " + ITEM_COLUMNS +
         ", substr(items.content, 1, 600) AS content FROM page CROSS JOIN items ON items.rid = page.rid "
         "ORDER BY page.k, page.rid";
}

Status fill_fused_order(const Db& db, const std::string& fts, const std::string& rank) {
  auto made = db.exec(
      "CREATE TEMP TABLE IF NOT EXISTS fused (pos INTEGER PRIMARY KEY, rid INTEGER NOT NULL); "
      "DELETE FROM temp.fused;");
  if (!made) return made;
  // Only the creation time is read of each candidate, and that from its covering index.
  auto stmt = db.prepare(fused_candidates(rank) +
                         "ordered AS (SELECT row_number() OVER (ORDER BY coalesce(1.0 / (60 + cand.fn), 0) + "
                         "coalesce(1.0 / (60 + cand.sn), 0) DESC, i.created_at DESC) AS pos, cand.rid AS rid "
                         "FROM (SELECT rid, created_at FROM items INDEXED BY items_created) i "
                         "CROSS JOIN cand ON cand.rid = i.rid)\n"
                         "INSERT INTO temp.fused (pos, rid) SELECT pos, rid FROM ordered");
  if (!stmt) return make_error(stmt.error());
  stmt->bind(1, fts);
  return stmt->run();
}

Result<std::vector<RankedMatch>> read_matches(const Db& db, const std::string& fts, const std::string& rank) {
  auto stmt = db.prepare("SELECT rowid, " + rank + " FROM items_fts WHERE items_fts MATCH ?1");
  if (!stmt) return Error{stmt.error()};
  stmt->bind(1, fts);
  std::vector<RankedMatch> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return Error{row.error()};
    if (!*row) return out;
    out.push_back({stmt->column_is_null(1), stmt->column_double(1), stmt->column_int(0)});
  }
}

namespace {

// One row of the fused order: its full-text and semantic positions (0 for none) and its score as
// the SQL order computes it.
struct FusedCandidate {
  int64_t rid = 0;
  int64_t fn = 0, sn = 0;
  double score = 0;
  std::optional<int64_t> created_at;  // read when a tie needs it
};

double fused_score(int64_t fn, int64_t sn) {
  return (fn ? 1.0 / static_cast<double>(60 + fn) : 0.0) + (sn ? 1.0 / static_cast<double>(60 + sn) : 0.0);
}

// The creation time of an item row; none when the row is gone (it drops out of the page anyway).
Result<std::optional<int64_t>> created_at_of(Stmt& stmt, int64_t rid) {
  if (auto reset = stmt.reset(); !reset) return Error{reset.error()};
  stmt.bind(1, rid);
  auto row = stmt.step();
  if (!row) return Error{row.error()};
  if (!*row) return std::optional<int64_t>();
  return std::optional<int64_t>(stmt.column_int(0));
}

}  // namespace

Result<std::vector<Item>> fused_page(const Library& library, const Filter& filter, const SearchPlan& plan,
                                     int64_t limit, int64_t offset, const std::string& rank) {
  const Db& db = library.db;
  auto matches = read_matches(db, plan.fts, rank);
  if (!matches) return Error{matches.error()};
  const size_t n = matches->size();

  // The semantic side: every kept hit that is still an item, with its position.
  std::vector<FusedCandidate> semantic;
  std::unordered_map<int64_t, size_t> semantic_at;  // rid -> index in semantic
  {
    auto stmt = db.prepare("SELECT items.rid, s.n FROM temp.ranked s JOIN items ON items.id = s.id");
    if (!stmt) return Error{stmt.error()};
    for (;;) {
      auto row = stmt->step();
      if (!row) return Error{row.error()};
      if (!*row) break;
      FusedCandidate c;
      c.rid = stmt->column_int(0);
      c.sn = stmt->column_int(1);
      semantic_at.emplace(c.rid, semantic.size());
      semantic.push_back(c);
    }
  }
  // The full-text position of each semantic hit among all matches: one more than the number of
  // matches ahead of it in rank order.
  {
    std::vector<std::pair<RankedMatch, size_t>> keys;
    for (const auto& m : *matches)
      if (auto at = semantic_at.find(m.rid); at != semantic_at.end()) keys.emplace_back(m, at->second);
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return rank_before(a.first, b.first); });
    std::vector<int64_t> ahead(keys.size() + 1, 0);
    for (const auto& m : *matches) {
      auto after = std::upper_bound(keys.begin(), keys.end(), m,
                                    [](const RankedMatch& v, const auto& k) { return rank_before(v, k.first); });
      ++ahead[static_cast<size_t>(after - keys.begin())];
    }
    int64_t running = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
      running += ahead[i];
      semantic[keys[i].second].fn = running + 1;
    }
    for (auto& c : semantic) c.score = fused_score(c.fn, c.sn);
  }

  auto created = db.prepare("SELECT created_at FROM items WHERE rid = ?1");
  if (!created) return Error{created.error()};
  const bool all_pass = conditions_off(filter, plan);
  // The top `take` matches in rank order are candidates besides the semantic hits. Any other
  // match has a larger position than all of them and no semantic position, so it scores at most
  // 1 / (61 + take): every candidate scoring more comes before it whatever the conditions. When
  // the conditions leave the page short of rows, more matches are taken.
  const uint64_t wanted = static_cast<uint64_t>(offset) + static_cast<uint64_t>(limit);  // both clamped
  size_t take = wanted >= n ? n : static_cast<size_t>(wanted) * (all_pass ? 1 : 4) + semantic.size();
  std::vector<RankedMatch> ordered = std::move(*matches);
  for (;;) {
    take = std::min(take, n);
    std::partial_sort(ordered.begin(), ordered.begin() + static_cast<std::ptrdiff_t>(take), ordered.end(), rank_before);
    std::vector<FusedCandidate> candidates = semantic;
    for (size_t i = 0; i < take; ++i)
      if (!semantic_at.contains(ordered[i].rid)) {
        FusedCandidate c;
        c.rid = ordered[i].rid;
        c.fn = static_cast<int64_t>(i) + 1;
        c.score = fused_score(c.fn, 0);
        candidates.push_back(c);
      }
    // Higher score first, then the newer; rows equal in both keep the creation index's order.
    std::sort(candidates.begin(), candidates.end(),
              [](const FusedCandidate& a, const FusedCandidate& b) { return a.score > b.score; });
    for (size_t i = 0; i < candidates.size();) {
      size_t j = i + 1;
      while (j < candidates.size() && candidates[j].score == candidates[i].score) ++j;
      if (j - i > 1) {
        for (size_t k = i; k < j; ++k)
          if (!candidates[k].created_at) {
            auto at = created_at_of(*created, candidates[k].rid);
            if (!at) return Error{at.error()};
            candidates[k].created_at = at->value_or(INT64_MIN);
          }
        std::sort(candidates.begin() + static_cast<std::ptrdiff_t>(i),
                  candidates.begin() + static_cast<std::ptrdiff_t>(j), [](const auto& a, const auto& b) {
                    return *a.created_at != *b.created_at ? *a.created_at > *b.created_at : a.rid < b.rid;
                  });
      }
      i = j;
    }
    const bool complete = take == n;
    const double bound = complete ? 0.0 : fused_score(static_cast<int64_t>(take) + 1, 0);
    size_t certain = candidates.size();
    if (!complete)
      certain = static_cast<size_t>(
          std::find_if(candidates.begin(), candidates.end(), [&](const auto& c) { return !(c.score > bound); }) -
          candidates.begin());

    auto made = db.exec(
        "CREATE TEMP TABLE IF NOT EXISTS fused (pos INTEGER PRIMARY KEY, rid INTEGER NOT NULL); "
        "DELETE FROM temp.fused;");
    if (!made) return Error{made.error()};
    auto insert = db.prepare("INSERT INTO temp.fused (pos, rid) VALUES (?1, ?2)");
    if (!insert) return Error{insert.error()};
    for (size_t i = 0; i < certain; ++i) {
      insert->bind(1, static_cast<int64_t>(i) + 1).bind(2, candidates[i].rid);
      if (auto done = insert->run(); !done) return Error{done.error()};
      if (auto reset = insert->reset(); !reset) return Error{reset.error()};
    }
    auto stmt = db.prepare(fused_order_list_sql());
    if (!stmt) return Error{stmt.error()};
    bind_filter(*stmt, filter, plan, limit, offset);
    auto items = collect_item_rows(library, *stmt);
    if (!items) return items;
    if (complete || static_cast<int64_t>(items->size()) == limit) return items;
    take = take * 8;
  }
}

std::string fused_order_list_sql() {
  return std::string("SELECT ") + ITEM_COLUMNS + ", substr(items.content, 1, 600) AS content " +
         "FROM temp.fused p CROSS JOIN items ON items.rid = p.rid " + where_clause(QueryForm::Fused) +
         " ORDER BY p.pos LIMIT ?6 OFFSET ?7";
}

std::string count_sql(QueryForm form) {
  if (form == QueryForm::Fused) form = QueryForm::FullText;
  return "SELECT count(*) FROM items " + join_of(form) + " " + where_clause(form);
}

void bind_filter(Stmt& stmt, const Filter& f, const SearchPlan& plan, int64_t limit, int64_t offset) {
  stmt.bind(1, plan.fts)
      .bind(2, f.kind)
      .bind(3, plan.tag)
      .bind(4, f.color)
      .bind(5, int64_t{plan.favorite ? 1 : 0})
      .bind(6, limit)
      .bind(7, offset)
      .bind(8, int64_t{f.broken ? 1 : 0})
      .bind(9, plan.status)
      .bind(10, f.space)
      .bind(11, plan.since)
      .bind(12, plan.until)
      .bind(13, plan.parsed.site)
      .bind(14, plan.parsed.kind)
      .bind(15, plan.parsed.tag);
}

int64_t clamp_limit(int64_t limit) { return std::clamp<int64_t>(limit, 1, 500); }
int64_t clamp_offset(int64_t offset) { return offset < 1 ? 0 : offset; }

namespace {

// The most rows a page by rank in memory reaches down to; deeper pages are left to SQL.
constexpr int64_t RANKED_IN_MEMORY_ROWS = 1000;

// The default-order page of a query of one term with every condition off, ranked in memory
// (best_ranked_rows); none when that does not apply or cannot answer, and SQL ranks instead.
Result<std::optional<std::vector<Item>>> ranked_in_memory_page(const Library& library, const Filter& filter,
                                                               const SearchPlan& plan, int64_t limit, int64_t offset) {
  using Page = std::optional<std::vector<Item>>;
  if (!library.doc_lengths || !conditions_off(filter, plan) || offset > RANKED_IN_MEMORY_ROWS - limit) return Page{};
  FtsTerms terms(plan.parsed.words);
  auto term = terms.next_fts_term();
  if (!term || terms.next_fts_term() || *term != plan.fts) return Page{};
  auto rows = best_ranked_rows(library, {*term}, offset + limit, std::nullopt);
  if (!rows) return Error{rows.error()};
  if (!*rows) return Page{};
  std::string rowids = "[";
  for (size_t i = static_cast<size_t>(offset); i < (*rows)->size(); ++i)
    rowids += (rowids.size() > 1 ? "," : "") + std::to_string((**rows)[i]);
  rowids += "]";
  auto stmt = library.db.prepare(std::string("SELECT ") + ITEM_COLUMNS +
                                 ", substr(items.content, 1, 600) AS content FROM json_each(?1) AS page "
                                 "CROSS JOIN items ON items.rid = page.value ORDER BY page.key");
  if (!stmt) return Error{stmt.error()};
  stmt->bind(1, rowids);
  auto items = collect_item_rows(library, *stmt);
  if (!items) return Error{items.error()};
  return Page{std::move(*items)};
}

}  // namespace

Result<std::vector<Item>> list_items_page(const Library& library, const Filter& filter, int64_t offset, int64_t limit,
                                          const std::optional<std::vector<float>>& vector, const Clock& clock) {
  offset = clamp_offset(offset);
  limit = clamp_limit(limit);
  SearchPlan plan = build_search_plan(filter, clock);
  QueryForm form = plan.fts.empty() ? QueryForm::Plain : QueryForm::FullText;
  // The fused listing runs a few dozen statements, the vector search one per row it scores
  // exactly. On its own each would take and drop the shared lock and look at the file again
  // (about a third of the time at 10,000 items); in one read transaction they do that once.
  std::optional<Transaction> reading;
  if (vector && !plan.fts.empty() && !library.db.in_transaction()) {
    auto begun = Transaction::begin(library.db);
    if (!begun) return Error{begun.error()};
    reading.emplace(std::move(*begun));
  }
  auto done = [&](Result<std::vector<Item>> page) -> Result<std::vector<Item>> {
    if (page && reading)
      if (auto st = reading->commit(); !st) return Error{st.error()};
    return page;
  };
  if (vector && !plan.fts.empty()) {
    auto fused = semantic_step(library, *vector);
    if (!fused) return Error{fused.error()};
    if (*fused) form = QueryForm::Fused;
  }
  const std::string rank = rank_expression(library);
  std::string sql = list_sql(form, filter.sort, rank);
  if (form == QueryForm::Fused && fused_order_applies(filter.sort)) {
    return done(fused_page(library, filter, plan, limit, offset, rank));
  } else if (form == QueryForm::FullText && order_clause(form, filter.sort) == "items_fts.rank") {
    auto page = ranked_in_memory_page(library, filter, plan, limit, offset);
    if (!page) return done(Error{page.error()});
    if (*page) return done(std::move(**page));
    sql = ranked_page_sql(rank, !conditions_off(filter, plan));
  }
  auto stmt = library.db.prepare(sql);
  if (!stmt) return Error{stmt.error()};
  bind_filter(*stmt, filter, plan, limit, offset);
  return done(collect_item_rows(library, *stmt));
}

Result<int64_t> count_items_query(const Library& library, const Filter& filter, const Clock& clock) {
  SearchPlan plan = build_search_plan(filter, clock);
  const QueryForm form = plan.fts.empty() ? QueryForm::Plain : QueryForm::FullText;
  // With every condition off, the count is that of the items (kept by the index) or of the
  // full-text matches (each match is an item's row); the joined count would read every matching
  // item's row for nothing (over 100 ms at 100,000 items). Parameters the shorter text lacks are
  // not bound.
  const bool off = conditions_off(filter, plan);
  if (off && form == QueryForm::Plain) return item_count_query(library);
  const std::string sql = off ? "SELECT count(*) FROM items_fts WHERE items_fts MATCH ?1" : count_sql(form);
  auto stmt = library.db.prepare(sql);
  if (!stmt) return Error{stmt.error()};
  bind_filter(*stmt, filter, plan, 0, 0);
  auto row = stmt->step();
  if (!row) return Error{row.error()};
  return *row ? stmt->column_int(0) : int64_t{0};
}

Result<int64_t> count_items_query(const Library& library, const Filter& filter) {
  return count_items_query(library, filter, system_clock());
}

}  // namespace pebblenook
