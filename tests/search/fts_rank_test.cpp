// bm25_cached against FTS5's own bm25, bit for bit, on a library that changes between queries.
#include "search/fts_rank.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string_view>

#include "search/search_fixture.h"
#include "search/tag_list.h"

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
    if (from_memory >= 0) {
      EXPECT_EQ(library.doc_lengths->rows_from_memory() > before, from_memory == 1) << step;
    }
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

// Runs `commit` at the start of the n-th "PRAGMA data_version" the connection runs outside a
// transaction while it lives, and counts them (inside one, another connection cannot commit).
class CommitAtVersionRead {
 public:
  CommitAtVersionRead(sqlite3* db, int n, std::function<void()> commit) : db_(db), n_(n), commit_(std::move(commit)) {
    sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, hook, this);
  }
  ~CommitAtVersionRead() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
  CommitAtVersionRead(const CommitAtVersionRead&) = delete;
  CommitAtVersionRead& operator=(const CommitAtVersionRead&) = delete;
  int seen() const { return seen_; }

 private:
  static int hook(unsigned, void* self, void* stmt, void*) noexcept {
    auto* me = static_cast<CommitAtVersionRead*>(self);
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    if (sql && std::string_view(sql) == "PRAGMA data_version" &&
        sqlite3_txn_state(me->db_, nullptr) == SQLITE_TXN_NONE && ++me->seen_ == me->n_)
      me->commit_();
    return 0;
  }
  sqlite3* db_;
  int n_, seen_ = 0;
  std::function<void()> commit_;
};

// An answer kept over the index (the tag list, a phrase's row count) is of the state it was read
// in: another connection's commit at any point of the first call (at each of its version reads in
// turn) leaves the next calls answering for the index as it is then.
TEST(KeptAnswers, AnswerReadBeforeAnotherConnectionsCommitIsNotKeptForTheNewState) {
  struct Case {
    std::string name;
    std::string commit;  // run by another connection
    // The answer from the kept answers and as SQL gives it, once the lengths are loaded.
    std::function<std::pair<std::string, std::string>(const Library&)> answers;
  };
  auto joined = [](const auto& list) {
    std::string out;
    for (const auto& e : list) out += (out.empty() ? "" : " ") + fmt::format("{}", e);
    return out;
  };
  auto tag_list = [&](const Library& library) {
    auto kept = distinct_tags(library);
    EXPECT_TRUE(kept) << kept.error();
    auto lengths = library.doc_lengths;
    const_cast<Library&>(library).doc_lengths.reset();
    auto counted = distinct_tags(library);
    const_cast<Library&>(library).doc_lengths = lengths;
    return std::pair{kept ? joined(*kept) : "", counted ? joined(*counted) : ""};
  };
  auto ranked_page = [&](const Library& library) {
    const std::vector<std::string> phrases = {"\"alpha\"", "\"beta\""};
    std::optional<std::vector<int64_t>> page;
    for (int i = 0; i < 3 && !page; ++i) {  // none while the lengths load again
      auto got = best_ranked_rows(library, phrases, 3, std::nullopt);
      EXPECT_TRUE(got) << got.error();
      if (got) page = *got;
      library.doc_lengths->wait_loaded();
    }
    auto stmt = library.db.prepare("SELECT rowid FROM items_fts WHERE items_fts MATCH ?1 ORDER BY rank LIMIT 3");
    EXPECT_TRUE(stmt);
    std::vector<int64_t> by_sql;
    stmt->bind(1, "\"alpha\" OR \"beta\"");
    while (auto row = stmt->step()) {
      if (!*row) break;
      by_sql.push_back(stmt->column_int(0));
    }
    return std::pair{page ? joined(*page) : "none", joined(by_sql)};
  };
  const std::vector<Case> cases = {
      {"tag list", "UPDATE items SET tags = 'wombat'", tag_list},
      // beta in 12 of 20 rows has the least idf; left in one row, that row leads the page.
      {"ranked page", "UPDATE items SET content = 'gamma gamma gamma' WHERE content LIKE '%beta%' AND id != 'n4'",
       ranked_page},
  };
  for (const auto& c : cases) {
    for (int n = 1, reads = 1; n <= reads; ++n) {
      testing::SearchLibrary lib;
      const Library& library = lib.library();
      for (int i = 0; i < 20; ++i) {
        ItemFile item;
        item.kind = "note";
        item.tags = "garden";
        item.title = "note " + std::to_string(i);
        item.content = i < 12 ? "beta beta beta" : "alpha words words words";
        lib.index_only("n" + std::to_string(i), item);
      }
      library.doc_lengths->wait_loaded();
      auto other = Db::open(sqlite3_db_filename(library.db.raw(), "main"));
      ASSERT_TRUE(other);
      {
        CommitAtVersionRead at(library.db.raw(), n, [&] { EXPECT_TRUE(other->exec(c.commit)); });
        (void)c.answers(library);  // either state's answer
        if (n == 1) reads = at.seen();
      }
      for (int call = 0; call < 2; ++call) {
        auto [kept, counted] = c.answers(library);
        EXPECT_EQ(kept, counted) << c.name << ", commit at version read " << n << " of " << reads << ", call " << call;
      }
    }
  }
}

}  // namespace
}  // namespace pebblenook
