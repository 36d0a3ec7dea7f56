// bm25_cached against FTS5's own bm25, bit for bit, on a library that changes between queries.
#include "search/fts_rank.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "search/search_fixture.h"

namespace pebblenook {
namespace {

const std::vector<std::string> WORDS = {"garden", "river", "stone", "cloud", "maple", "ember", "gardening", "rivers"};

std::string text(std::mt19937& rng, int words) {
  std::string out;
  for (int i = 0; i < words; ++i) out += WORDS[rng() % WORDS.size()] + " ";
  return out;
}

// Rows whose two scores differ in any bit, and how many rows were compared.
std::pair<std::vector<std::string>, size_t> differences(const Db& db) {
  std::vector<std::string> out;
  size_t rows = 0;
  for (const char* match : {"\"garden\"*", "\"river\"* \"stone\"*", "garden OR maple OR ember", "\"cloud maple\"",
                            "\"zzz\"*", "title:garden", "\"river\"* NOT \"ember\"*"}) {
    auto stmt =
        db.prepare("SELECT rowid, bm25(items_fts), bm25_cached(items_fts) FROM items_fts WHERE items_fts MATCH ?1");
    EXPECT_TRUE(stmt) << stmt.error();
    stmt->bind(1, match);
    for (;;) {
      auto row = stmt->step();
      EXPECT_TRUE(row) << row.error();
      if (!row || !*row) break;
      double a = stmt->column_double(1), b = stmt->column_double(2);
      ++rows;
      if (std::memcmp(&a, &b, sizeof a) != 0)
        out.push_back(std::string(match) + " row " + std::to_string(stmt->column_int(0)) + ": " + std::to_string(a) +
                      " vs " + std::to_string(b));
    }
  }
  return {out, rows};
}

TEST(CachedBm25, EqualsFts5Bm25BitForBitWhileTheLibraryChanges) {
  testing::SearchLibrary lib;
  const Library& library = lib.library();  // held without the lock, which would roll back the test's transaction
  std::mt19937 rng(5);
  auto add = [&](int i) {
    ItemFile item;
    item.kind = "note";
    item.title = text(rng, 1 + i % 3);
    item.content = text(rng, 1 + (i * 7) % 40);
    item.tags = i % 4 ? "" : "garden";
    lib.index_only("n" + std::to_string(i), item);
  };
  for (int i = 0; i < 120; ++i) add(i);
  library.doc_lengths->wait_loaded();

  // from_memory: 1 when lengths must come from memory, 0 when they must not, -1 either way.
  auto expect_equal = [&](const std::string& step, int from_memory) {
    const uint64_t before = library.doc_lengths->rows_from_memory();
    auto [diffs, rows] = differences(library.db);
    EXPECT_TRUE(diffs.empty()) << step << ": " << diffs.size() << " rows differ, first " << diffs.front();
    EXPECT_GT(rows, 50u) << step;
    if (from_memory >= 0) EXPECT_EQ(library.doc_lengths->rows_from_memory() > before, from_memory == 1) << step;
  };
  expect_equal("loaded", 1);

  for (int i = 120; i < 130; ++i) add(i);  // inserts
  ASSERT_TRUE(library.db.exec("UPDATE items SET content = 'garden garden river' WHERE id IN ('n3', 'n4')"));
  ASSERT_TRUE(library.db.exec("DELETE FROM items WHERE id IN ('n5', 'n6', 'n7')"));
  expect_equal("after changes", 1);

  ASSERT_TRUE(
      library.db.exec("BEGIN; UPDATE items SET content = 'stone' WHERE id = 'n8'; "
                      "DELETE FROM items WHERE id = 'n9'"));
  expect_equal("inside a transaction", 0);
  ASSERT_TRUE(library.db.exec("ROLLBACK"));
  expect_equal("after the rollback", 1);
  // A transaction that has only read (and written temporary tables), as a listing holds one:
  // nothing of it can roll back, so the lengths still come from memory.
  ASSERT_TRUE(
      library.db.exec("BEGIN; SELECT count(*) FROM items; CREATE TEMP TABLE scratch (x); "
                      "INSERT INTO temp.scratch VALUES (1)"));
  expect_equal("inside a transaction that only read", 1);
  ASSERT_TRUE(library.db.exec("COMMIT"));

  {
    auto other = Db::open(sqlite3_db_filename(library.db.raw(), "main"));
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->exec("UPDATE items SET content = content || ' ember ember' WHERE rid % 3 = 0"));
  }
  expect_equal("after another connection's commit", -1);  // the lengths load again meanwhile
  library.doc_lengths->wait_loaded();
  expect_equal("loaded again", 1);

  ASSERT_TRUE(library.db.exec("INSERT INTO items_fts(items_fts) VALUES('rebuild')"));
  expect_equal("after a rebuild", 1);
}

}  // namespace
}  // namespace pebblenook
