// Related items and the trail.
#include "search/related.h"

#include <gtest/gtest.h>

#include "search/search_fixture.h"

namespace pebblenook {
namespace {

using nlohmann::json;
using testing::keys_of;
using V = std::vector<std::string>;

TEST(Related, QueryText) {
  auto item = [](const char* kind, const char* title, const char* description, const char* note, const char* ocr,
                 std::string content) {
    Item i;
    i.kind = kind;
    i.title = title;
    i.description = description;
    i.note = note;
    i.ocr = ocr;
    i.content = std::move(content);
    return i;
  };
  struct Case {
    Item item;
    std::string text;
  };
  const std::vector<Case> cases = {
      {item("note", "", "desc", "", "", "  " + std::string(299, 'n') + "é tail"), std::string(299, 'n') + "é"},
      {item("bookmark", " Tea ", " \n", "a note", "", "content"), "Tea. a note"},
      {item("image", "", "", " ", "read text", ""), "read text"},
      {item("quote", "Q", "desc", "", "", ""), "Q"},  // a quote's body is its content only
      {item("pdf", "", "", "", "", "body"), "body"},
      {item("bookmark", " ", "\t", "", "", ""), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(item_query_string(c.item), c.text) << c.item.kind << c.item.title;
}

TEST(Related, MatchExpression) {
  Item twelve;
  twelve.description = "lima kilo juliet india hotel golf foxtrot echo delta charlie bravo alpha";
  EXPECT_EQ(related_match_expression(twelve),
            R"("alpha" OR "bravo" OR "charlie" OR "delta" OR "echo" OR "foxtrot" OR "golf" OR "hotel" OR )"
            R"("india" OR "juliet")");
  Item counted;
  counted.title = "Garden";  // counted twice
  counted.tags = "slow-food";
  counted.note = "ignored words in the note";
  counted.content = "food food food";
  EXPECT_EQ(related_match_expression(counted), R"("food" OR "garden" OR "slow")");
  Item spaced = counted;
  spaced.tags = "slow food";
  EXPECT_EQ(related_match_expression(spaced), related_match_expression(counted));
  EXPECT_EQ(related_match_expression(Item{}), "");
}

struct TrailLibrary : testing::SearchLibrary {
  std::string start;
  V others;  // best first by the full-text rank
  TrailLibrary() {
    start = put("start", "lantern");
    for (int i = 0; i < 10; ++i) {
      std::string content = "lantern";
      for (int k = 0; k < i; ++k) content += " zz";  // distinct lengths, distinct ranks
      others.push_back(put("other-" + std::to_string(i), content));
    }
    put("unrelated", "pebbles");
  }
  std::string put(const std::string& id, const std::string& content) {
    ItemFile item;
    item.kind = "note";
    item.content = content;
    item.created_at = 1'700'000'000'000;
    index_only(id, item);
    return id;
  }
  V call_ids(const std::string& name, const json& args) {
    auto answer = call(name, args);
    return answer ? keys_of(*answer) : V{"error: " + answer.error()};
  }
};

TEST(Related, TermPathAndTrail) {
  TrailLibrary lib;
  V related = lib.call_ids("related", {{"id", lib.start}});
  ASSERT_EQ(related.size(), 6u) << ::testing::PrintToString(related);
  for (const auto& id : related) EXPECT_NE(id, lib.start);
  EXPECT_EQ(related[0].rfind("other-", 0), 0u);

  V first = lib.call_ids("pebble_hole", {{"id", lib.start}, {"skip", V{lib.start}}});
  ASSERT_EQ(first.size(), 7u);
  EXPECT_EQ(V(first.begin(), first.begin() + 6), related);  // the same ranking
  V next = lib.call_ids("pebble_hole", {{"id", first[0]}, {"skip", V{lib.start, first[0], first[1]}}});
  EXPECT_EQ(next.size(), 7u);
  for (const auto& id : next) EXPECT_TRUE(id != lib.start && id != first[0] && id != first[1]) << id;
  // Fewer than seven left: the shorter list.
  V all_but_two = lib.others;
  all_but_two.resize(8);
  all_but_two.push_back(lib.start);
  EXPECT_EQ(lib.call_ids("pebble_hole", {{"id", lib.start}, {"skip", all_but_two}}).size(), 2u);
  // Only the first 200 skip entries count.
  V long_skip(200, "nothing");
  long_skip.insert(long_skip.end(), lib.others.begin(), lib.others.end());
  EXPECT_EQ(lib.call_ids("pebble_hole", {{"id", lib.start}, {"skip", long_skip}}), first);

  EXPECT_EQ(lib.call_ids("related", {{"id", "missing"}}), V{"error: Query returned no rows"});
  EXPECT_EQ(lib.call_ids("pebble_hole", {{"id", "missing"}, {"skip", V{}}}), V{"error: Query returned no rows"});
  EXPECT_EQ(lib.call_ids("pebble_hole", {{"id", lib.start}}),
            V{"error: invalid args `skip` for command `pebble_hole`: command pebble_hole missing required key skip"});
}

// The term path against its statement as first written (every match joined to its item, ordered
// by the full-text rank) and against the ranking through SQL, on a library that changes between
// queries. Items repeat each other's texts (equal ranks), and the queried items' terms are common
// (in more than half of the items, where the idf is clamped), rare, or both.
TEST(Related, TermPathMatchesTheJoinedQueryWhileTheLibraryChanges) {
  testing::SearchLibrary lib;
  const Library& library = lib.library();  // held without the lock, which would roll back the test's transaction
  const std::vector<std::string> common = {"lantern", "harbor", "meadow"}, middle = {"copper", "willow", "saffron"};
  auto add = [&](int i) {
    ItemFile item;
    item.kind = "note";
    item.title = common[static_cast<size_t>(i) % common.size()];
    for (int w = 0; w < 1 + i % 4; ++w) {
      item.content += common[static_cast<size_t>(i * 7 + w) % common.size()] + " ";
      if ((i + w) % 3 == 0) item.content += middle[static_cast<size_t>(i * 5 + w * 3) % middle.size()] + " ";
    }
    if (i % 9 == 0) item.content += "quartz" + std::to_string(i % 27) + " ";  // in two or three items each
    item.tags = i % 5 == 0 ? "copper-willow" : "";
    lib.index_only("n" + std::to_string(i), item);
  };
  for (int i = 0; i < 60; ++i) add(i);
  auto put = [&](const std::string& id, const std::string& content) {
    ItemFile item;
    item.kind = "note";
    item.content = content;
    lib.index_only(id, item);
  };
  put("all-common", "lantern harbor meadow lantern");
  put("all-rare", "quartz0 quartz9 quartz18 zircon");
  put("twin-a", "zircon quartz9 lantern");  // twins: the same text, the same rank
  put("twin-b", "zircon quartz9 lantern");
  library.doc_lengths->wait_loaded();

  const std::string joined = std::string("SELECT ") + ITEM_COLUMNS +
                             ", substr(items.content, 1, 600) AS content FROM items JOIN items_fts ON "
                             "items_fts.rowid = items.rid WHERE items_fts MATCH ?1 AND items.id != ?2 "
                             "ORDER BY items_fts.rank LIMIT ?3";
  auto ids = [](const Result<std::vector<Item>>& items) {
    V out;
    if (!items) return V{"error: " + items.error()};
    for (const auto& x : *items) out.push_back(x.id + " " + x.content);
    return out;
  };
  size_t compared = 0;
  const uint64_t not_walked = library.doc_lengths->phrases_not_walked();
  // by_terms: whether the ranks must come from memory; none while the lengths load again in the
  // background, where either source must give the same answer.
  auto expect_same = [&](const std::string& step, std::optional<bool> by_terms) {
    const uint64_t pages = library.doc_lengths->pages_by_terms();
    V queried = {"all-common", "all-rare", "twin-a", "twin-b"};
    for (int i = 0; i < 60; i += 7) queried.push_back("n" + std::to_string(i));
    for (const auto& id : queried) {
      auto item = load_item_full(library, id);
      if (!item) continue;  // deleted
      const std::string expression = related_match_expression(*item);
      for (int64_t limit : {1, 6, 30, -1}) {
        auto stmt = library.db.prepare(joined);
        ASSERT_TRUE(stmt) << stmt.error();
        stmt->bind(1, expression).bind(2, id).bind(3, limit);
        V expected = ids(collect_item_rows(library, *stmt));
        EXPECT_EQ(ids(related_terms_query(library, id, limit, std::nullopt)), expected)
            << step << " " << id << " " << limit;
        EXPECT_EQ(ids(related_terms_by_sql(library, id, expression, limit)), expected)
            << step << " " << id << " " << limit;
        compared += expected.size();
      }
    }
    if (by_terms) {
      EXPECT_EQ(library.doc_lengths->pages_by_terms() > pages, *by_terms) << step;
    }
  };
  expect_same("first", true);
  for (int i = 60; i < 70; ++i) add(i);
  put("twin-c", "zircon quartz9 lantern");
  ASSERT_TRUE(library.db.exec("UPDATE items SET content = 'lantern lantern harbor' WHERE id IN ('n3', 'n4')"));
  ASSERT_TRUE(library.db.exec("DELETE FROM items WHERE id IN ('n5', 'n6', 'n14', 'twin-a')"));
  expect_same("after changes", true);
  ASSERT_TRUE(
      library.db.exec("BEGIN; UPDATE items SET content = 'meadow zircon' WHERE id = 'n8'; "
                      "DELETE FROM items WHERE id = 'n9'"));
  expect_same("inside a transaction", false);
  ASSERT_TRUE(library.db.exec("ROLLBACK"));
  expect_same("after the rollback", true);
  {
    auto other = Db::open(sqlite3_db_filename(library.db.raw(), "main"));
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->exec("UPDATE items SET content = content || ' saffron zircon' WHERE rid % 3 = 0"));
  }
  // The first query after that commit starts loading the lengths again, on a thread of their own
  // that a busy machine may not run before the step ends.
  expect_same("after another connection's commit", std::nullopt);
  library.doc_lengths->wait_loaded();
  expect_same("once the lengths are loaded again", true);
  EXPECT_GT(compared, 3000u);
  EXPECT_GT(library.doc_lengths->phrases_not_walked(), not_walked + 100);  // pages found without every walk
}

// Full-text totals that say the table has one row while more match (a damaged index): the idf is
// not a number, no bound holds, and the ranking is left to SQL.
TEST(Related, TermPathLeavesFiguresWithoutBoundsToSql) {
  TrailLibrary lib;
  const Library& library = lib.library();
  library.doc_lengths->wait_loaded();
  ASSERT_TRUE(library.db.exec("UPDATE items_fts_data SET block = x'0101010101010101' WHERE id = 1"));  // the totals
  const uint64_t pages = library.doc_lengths->pages_by_terms();
  auto item = load_item_full(library, lib.start);
  ASSERT_TRUE(item);
  auto ours = related_terms_query(library, lib.start, 6, std::nullopt);
  auto by_sql = related_terms_by_sql(library, lib.start, related_match_expression(*item), 6);
  ASSERT_TRUE(ours) << ours.error();
  ASSERT_TRUE(by_sql) << by_sql.error();
  auto ids = [](const std::vector<Item>& items) {
    V out;
    for (const auto& x : items) out.push_back(x.id);
    return out;
  };
  EXPECT_EQ(ids(*ours), ids(*by_sql));
  EXPECT_EQ(ours->size(), 6u);
  EXPECT_EQ(library.doc_lengths->pages_by_terms(), pages);
}

TEST(Related, BlankItemHasNoRelatedItems) {
  TrailLibrary lib;
  ItemFile blank;
  blank.kind = "bookmark";
  lib.index_only("blank", blank);
  EXPECT_EQ(lib.call_ids("related", {{"id", "blank"}}), V{});
}

TEST(Related, NeighboursByMeaningDecideWhenThereAreAny) {
  TrailLibrary lib;
  testing::InstalledEmbedder installed;
  installed.embedder->set("lantern", {1, 0, 0, 0});  // a note's query text is its content
  lib.put_vector(lib.start, {1, 0, 0, 0});
  lib.put_vector("ghost", {0.95f, 0.3122499f, 0, 0});  // no item any more
  lib.put_vector("unrelated", {0.9f, 0.4358899f, 0, 0});
  lib.put_vector(lib.others[9], {0.8f, 0.6f, 0, 0});
  EXPECT_EQ(lib.call_ids("related", {{"id", lib.start}}), (V{"unrelated", lib.others[9]}));
  EXPECT_EQ(lib.call_ids("pebble_hole", {{"id", lib.start}, {"skip", V{"unrelated"}}}), V{lib.others[9]});

  // Only a neighbour that is gone: fewer items, no fall back to the terms.
  lib.db().exec("DELETE FROM vectors WHERE id != 'ghost' AND id != '" + lib.start + "'");
  EXPECT_EQ(lib.call_ids("related", {{"id", lib.start}}), V{});
}

}  // namespace
}  // namespace pebblenook
