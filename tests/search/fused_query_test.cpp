// The fused listing: full-text and semantic positions combined by reciprocal ranks.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "search/fts_rank.h"
#include "search/list_query.h"
#include "search/search_fixture.h"

namespace pebblenook {
namespace {

using nlohmann::json;
using testing::DAY_MS;
using testing::keys_of;
using testing::MARCH_15_2024_NOON;

std::vector<float> at(float score) { return {score, std::sqrt(1 - score * score), 0, 0}; }
const std::vector<float> E1 = {1, 0, 0, 0};

TEST(FusedList, ReciprocalRanksWithAFakeEmbedder) {
  testing::SearchLibrary lib;
  testing::InstalledEmbedder installed;
  installed.embedder->set("garden", E1);
  const int64_t t0 = MARCH_15_2024_NOON;
  // Full-text positions: A (short text) 1, C 2. Semantic positions: B 1, C 2; D is below 0.75 of the best.
  std::string a = lib.add("garden", t0 - 3 * DAY_MS);
  std::string b = lib.add("plants", t0 - testing::HOUR_MS);
  std::string c = lib.add("garden", t0 - 4 * DAY_MS,
                          [](ItemFile& i) { i.description = "roses tulips daisies lilies ferns mosses and shrubs"; });
  std::string d = lib.add("trees", t0 - DAY_MS);
  lib.add("stones", t0);
  lib.put_vector(a, at(0.1f));
  lib.put_vector(b, E1);
  lib.put_vector(c, at(0.9f));
  lib.put_vector(d, at(0.5f));

  auto list = [&](const json& filter) {
    auto page = lib.call("list_items", {{"filter", filter}, {"offset", 0}, {"limit", 50}});
    return page ? keys_of(*page) : std::vector<std::string>{page.error()};
  };
  // C: 1/62 + 1/62; A and B: 1/61 each, the newer (B) first.
  EXPECT_EQ(list({{"query", "in 2024 garden"}}), (std::vector<std::string>{c, b, a}));
  EXPECT_EQ(installed.embedder->last_text, "task: search result | query: garden");  // the words only
  EXPECT_EQ(installed.embedder->calls, 1);
  EXPECT_EQ(list({{"query", "garden"}}), (std::vector<std::string>{c, b, a}));
  EXPECT_EQ(installed.embedder->calls, 1);  // the next pages reuse the vector
  // A sort orders the same rows; conditions still apply to semantic hits.
  EXPECT_EQ(list({{"query", "garden"}, {"sort", "oldest"}}), (std::vector<std::string>{c, a, b}));
  EXPECT_EQ(list({{"query", "garden"}, {"when", "today"}}), (std::vector<std::string>{b}));
  // The count stays with the full-text matches.
  auto count = lib.call("count_items", {{"filter", {{"query", "garden"}}}});
  ASSERT_TRUE(count) << count.error();
  EXPECT_EQ(*count, 2);

  // Without a model the listing is full text only.
  install_query_embedder(nullptr);
  EXPECT_EQ(list({{"query", "garden"}}), (std::vector<std::string>{a, c}));
}

// The fused statement as first written. SQLite 3.40 runs it as items x matches; ours starts from
// the candidates. Both must give the same rows in the same order.
std::string joined_fused_sql(const std::string& sort) {
  std::string order = order_clause(QueryForm::Plain, sort);
  if (sort != "newest" && sort != "oldest" && sort != "title" && sort != "site")
    order = "coalesce(1.0 / (60 + f.n), 0) + coalesce(1.0 / (60 + s.n), 0) DESC, items.created_at DESC";
  return std::string("SELECT ") + ITEM_COLUMNS + ", substr(items.content, 1, 600) AS content FROM items " +
         "LEFT JOIN (SELECT rowid AS r, row_number() OVER (ORDER BY rank) AS n FROM items_fts WHERE items_fts "
         "MATCH ?1) f ON f.r = items.rid\nLEFT JOIN temp.ranked s ON s.id = items.id " +
         "WHERE (f.r IS NOT NULL OR s.id IS NOT NULL) AND " + where_clause(QueryForm::Plain).substr(6) + " ORDER BY " +
         order + " LIMIT ?6 OFFSET ?7";
}

TEST(FusedList, CandidateQueryMatchesTheJoinedQuery) {
  testing::SearchLibrary lib;
  std::mt19937 rng(7);
  const std::vector<std::string> words = {"apple", "river", "stone", "cloud", "maple", "ember"};
  const std::vector<std::string> kinds = {"bookmark", "note", "quote"};
  auto unit = [&] {
    std::normal_distribution<float> n;
    std::vector<float> v = {n(rng), n(rng), n(rng), n(rng)};
    float norm = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
    for (float& x : v) x /= norm;
    return v;
  };
  for (int i = 0; i < 80; ++i) {
    ItemFile item;
    item.kind = kinds[i % 3];
    item.title = "title " + std::to_string((i * 37) % 80);
    for (int w = 0; w < 1 + i % 5; ++w) item.content += words[rng() % words.size()] + " ";
    for (int filler = 0; filler < i; ++filler) item.content += "zz ";  // distinct lengths, distinct ranks
    item.tags = i % 4 == 0 ? "red" : "blue";
    item.favorite = i % 3 == 1;
    item.created_at = MARCH_15_2024_NOON - i * 60'000;
    std::string id = "item-" + std::to_string(i);
    lib.index_only(id, item);
    if (i % 7 != 0) lib.put_vector(id, unit());
  }

  const std::vector<json> filters = {
      json::object(),       {{"kind", "note"}},  {{"tag", "red"}},
      {{"favorite", true}}, {{"sort", "title"}}, {{"sort", "oldest"}},
  };
  size_t compared_rows = 0, semantic_only_rows = 0, compared_in_two_steps = 0;
  for (const auto& word : words) {
    for (int v = 0; v < 3; ++v) {
      auto query_vector = unit();
      auto fused = semantic_step(lib.library(), query_vector);
      ASSERT_TRUE(fused) << fused.error();
      if (!*fused) continue;
      for (const auto& fj : filters) {
        Filter filter = *deserialize_filter(fj);
        filter.query = word;
        SearchPlan plan = build_search_plan(filter, lib.t.clock);
        auto run = [&](const std::string& sql, int64_t limit = 500, int64_t offset = 0) {
          auto stmt = lib.db().prepare(sql);
          EXPECT_TRUE(stmt) << stmt.error();
          bind_filter(*stmt, filter, plan, limit, offset);
          std::vector<std::string> out;
          while (*stmt->step()) out.push_back(stmt->column_text(0));
          return out;
        };
        auto ours = run(list_sql(QueryForm::Fused, filter.sort));
        auto joined = run(joined_fused_sql(filter.sort));
        EXPECT_EQ(ours, joined) << word << " " << fj.dump();
        if (fused_order_applies(filter.sort)) {
          ASSERT_TRUE(fill_fused_order(lib.db(), plan.fts));
          EXPECT_EQ(run(fused_order_list_sql()), joined) << word << " " << fj.dump();
          EXPECT_EQ(run(fused_order_list_sql(), 5, 3), run(joined_fused_sql(filter.sort), 5, 3));
          ++compared_in_two_steps;
        }
        compared_rows += ours.size();
        EXPECT_EQ(run(list_sql(QueryForm::Fused, filter.sort, "bm25_cached(items_fts)")), joined) << word;
        auto fts_only = run(list_sql(QueryForm::FullText, filter.sort));
        if (order_clause(QueryForm::FullText, filter.sort) == "items_fts.rank") {
          // The page chosen before its rows are read, by either rank, with or without conditions.
          for (const char* rank : {"rank", "bm25_cached(items_fts)"}) {
            EXPECT_EQ(run(ranked_page_sql(rank, true)), fts_only) << word << " " << fj.dump();
            EXPECT_EQ(run(ranked_page_sql(rank, true), 4, 2), run(list_sql(QueryForm::FullText, filter.sort), 4, 2));
            if (conditions_off(filter, plan)) {
              EXPECT_EQ(run(ranked_page_sql(rank, false)), fts_only) << word;
            }
          }
        }
        semantic_only_rows += ours.size() - fts_only.size();
      }
    }
  }
  // The comparison saw real lists, with rows that only meaning found.
  EXPECT_GT(compared_rows, 500u);
  EXPECT_GT(semantic_only_rows, 20u);
  EXPECT_GT(compared_in_two_steps, 40u);
}

// The page of the fused order taken with a bound against the order of every candidate, on a
// library with ties of every kind (equal ranks, equal scores, equal creation times) that changes
// between queries.
TEST(FusedList, BoundedPageMatchesTheFullOrderWhileTheLibraryChanges) {
  testing::SearchLibrary lib;
  const Library& library = lib.library();  // held without the lock, which would roll back the test's transaction
  std::mt19937 rng(11);
  const std::vector<std::string> words = {"apple", "river", "stone", "cloud"};
  auto unit = [&] {
    std::normal_distribution<float> n;
    std::vector<float> v = {n(rng), n(rng), n(rng), n(rng)};
    float norm = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
    for (float& x : v) x /= norm;
    return v;
  };
  auto add = [&](int i) {
    ItemFile item;
    item.kind = i % 3 ? "note" : "bookmark";
    item.title = "t" + std::to_string(i % 7);
    // Every fifth item repeats the text of the one before: equal ranks.
    std::mt19937 text_rng(static_cast<unsigned>(i % 5 == 4 ? i - 1 : i));
    for (int w = 0; w < 1 + i % 4; ++w) item.content += words[text_rng() % words.size()] + " ";
    item.tags = i % 4 == 0 ? "red" : "blue";
    item.favorite = i % 3 == 1;
    item.created_at = MARCH_15_2024_NOON - (i / 3) * 60'000;  // three items at each time
    const std::string id = "item-" + std::to_string(i);
    lib.index_only(id, item);
    if (i % 6 != 5) lib.put_vector(id, unit());
  };
  for (int i = 0; i < 150; ++i) add(i);
  library.doc_lengths->wait_loaded();

  const std::vector<json> filters = {json::object(), {{"kind", "note"}}, {{"tag", "red"}}, {{"favorite", true}}};
  const std::vector<std::pair<int64_t, int64_t>> pages = {{500, 0}, {7, 3}, {20, 90}, {3, INT64_MAX}};
  size_t compared = 0, full_pages = 0;
  auto expect_same = [&](const std::string& step) {
    for (const auto& word : words) {
      for (int v = 0; v < 2; ++v) {
        const std::vector<float> query_vector = unit();
        auto fused = semantic_step(library, query_vector);
        ASSERT_TRUE(fused) << fused.error();
        if (!*fused) continue;
        for (const auto& fj : filters) {
          Filter filter = *deserialize_filter(fj);
          filter.query = word;
          SearchPlan plan = build_search_plan(filter, lib.t.clock);
          for (const auto& [limit, offset] : pages) {
            for (const char* rank : {"rank", "bm25_cached(items_fts)"}) {
              ASSERT_TRUE(fill_fused_order(library.db, plan.fts, rank));
              auto stmt = library.db.prepare(fused_order_list_sql());
              ASSERT_TRUE(stmt) << stmt.error();
              bind_filter(*stmt, filter, plan, limit, offset);
              auto expected = collect_item_rows(library, *stmt);
              auto ours = fused_page(library, filter, plan, limit, offset, rank);
              ASSERT_TRUE(expected && ours) << step;
              std::vector<std::string> a, b;
              for (const auto& item : *expected) a.push_back(item.id);
              for (const auto& item : *ours) b.push_back(item.id);
              EXPECT_EQ(b, a) << step << " " << word << " " << fj.dump() << " " << limit << "/" << offset;
              if (rank == std::string(rank_expression(library))) {
                // The listing as the window asks for it: the same rows, and no transaction of its
                // own left open (inside the test's transaction it opens none).
                const bool in_transaction = library.db.in_transaction();
                auto listed = list_items_page(library, filter, offset, limit, query_vector, lib.t.clock);
                ASSERT_TRUE(listed) << listed.error();
                std::vector<std::string> c;
                for (const auto& item : *listed) c.push_back(item.id);
                EXPECT_EQ(c, a) << step << " listed " << word << " " << fj.dump() << " " << limit << "/" << offset;
                EXPECT_EQ(library.db.in_transaction(), in_transaction) << step;
              }
              ++compared;
              if (static_cast<int64_t>(a.size()) == limit) ++full_pages;
            }
          }
        }
      }
    }
  };
  expect_same("first");

  for (int i = 150; i < 160; ++i) add(i);  // inserts
  ASSERT_TRUE(library.db.exec("UPDATE items SET content = 'apple apple river' WHERE id IN ('item-3', 'item-4')"));
  ASSERT_TRUE(library.db.exec("UPDATE items SET created_at = 0 WHERE id = 'item-8'"));
  ASSERT_TRUE(library.db.exec("DELETE FROM items WHERE id IN ('item-5', 'item-6', 'item-7')"));  // vectors stay
  expect_same("after changes");

  ASSERT_TRUE(
      library.db.exec("BEGIN; UPDATE items SET content = 'stone' WHERE id = 'item-9'; "
                      "DELETE FROM items WHERE id = 'item-10'"));
  expect_same("inside a transaction");
  ASSERT_TRUE(library.db.exec("ROLLBACK"));
  expect_same("after the rollback");

  {
    auto other = Db::open(sqlite3_db_filename(library.db.raw(), "main"));
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->exec("UPDATE items SET content = content || ' cloud apple' WHERE rid % 3 = 0"));
  }
  expect_same("after another connection's commit");
  EXPECT_GT(compared, 400u);
  EXPECT_GT(full_pages, 150u);
}

// Rows equal in score and creation time: an item found only by words at position 1 and one
// found only by meaning at position 1 both score 1/61.
TEST(FusedList, BoundedPageKeepsTheOrderOfFullTies) {
  testing::SearchLibrary lib;
  const Library& library = lib.library();
  for (int i = 0; i < 40; ++i) {
    ItemFile item;
    item.kind = "note";
    item.title = i < 20 ? "apple" : "pear";
    item.content = std::string(static_cast<size_t>(i % 20), 'x') + " filler";  // distinct lengths
    item.created_at = MARCH_15_2024_NOON;                                      // all at once
    lib.index_only("item-" + std::to_string(i), item);
    lib.put_vector("item-" + std::to_string(i), at(i < 20 ? 0.3f : 1.0f - 0.01f * static_cast<float>(i - 20)));
  }
  auto fused = semantic_step(library, E1);
  ASSERT_TRUE(fused && *fused);
  Filter filter;
  filter.query = "apple";
  SearchPlan plan = build_search_plan(filter, lib.t.clock);
  ASSERT_TRUE(fill_fused_order(library.db, plan.fts));
  auto stmt = library.db.prepare(fused_order_list_sql());
  ASSERT_TRUE(stmt);
  bind_filter(*stmt, filter, plan, 10, 0);
  auto expected = collect_item_rows(library, *stmt);
  auto ours = fused_page(library, filter, plan, 10, 0);
  ASSERT_TRUE(expected && ours);
  ASSERT_EQ(ours->size(), 10u);
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ((*ours)[i].id, (*expected)[i].id) << i;
}

}  // namespace
}  // namespace pebblenook
