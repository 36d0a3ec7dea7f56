#include "library/db.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace pebblenook {
namespace {

constexpr const char* kRows = "SELECT v FROM t WHERE ?1 IS NULL OR v >= ?1 ORDER BY v";

Db three_rows(const testing::TempDir& dir) {
  auto db = Db::open((dir / "kept.db").string()).value();
  EXPECT_TRUE(db.exec("PRAGMA journal_mode = WAL; CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1), (2), (3);"));
  return db;
}

// A kept statement is lent to one user at a time and comes back as a new one would be: from its
// first row, with no value bound.
TEST(KeptStatements, LentToOneUserAtATimeAndBackResetAndUnbound) {
  testing::TempDir dir;
  Db db = three_rows(dir);
  sqlite3_stmt* lent_first = nullptr;
  {
    Stmt first = db.prepare_kept(kRows).value();
    first.bind(1, 2);
    ASSERT_TRUE(first.step().value());
    EXPECT_EQ(first.column_int(0), 2);
    lent_first = first.raw();

    // Asked for while the first is out: a statement of its own, with none of the first's values.
    Stmt second = db.prepare_kept(kRows).value();
    EXPECT_NE(second.raw(), first.raw());
    ASSERT_TRUE(second.step().value());
    EXPECT_EQ(second.column_int(0), 1);
    // The first goes on where it was.
    ASSERT_TRUE(first.step().value());
    EXPECT_EQ(first.column_int(0), 3);
  }  // both go back, each left part way

  Stmt again = db.prepare_kept(kRows).value();
  EXPECT_EQ(again.raw(), lent_first);  // parsed once, lent again
  std::vector<int64_t> rows;
  while (again.step().value()) rows.push_back(again.column_int(0));
  EXPECT_EQ(rows, (std::vector<int64_t>{1, 2, 3}));

  // A statement left part way holds no read open once it is back: this connection sees what
  // another one wrote since.
  {
    Stmt part_way = db.prepare_kept(kRows).value();
    ASSERT_TRUE(part_way.step().value());
  }
  auto other = Db::open((dir / "kept.db").string()).value();
  ASSERT_TRUE(other.exec("INSERT INTO t VALUES (4)"));
  EXPECT_EQ(other.query_int("SELECT count(*) FROM t").value(), 4);
  EXPECT_EQ(db.query_int("SELECT count(*) FROM t").value(), 4);
}

TEST(KeptStatements, ALentStatementOutlivesItsConnectionAndAFaultyTextSaysWhy) {
  testing::TempDir dir;
  Stmt kept;
  {
    Db db = three_rows(dir);
    auto bad = db.prepare_kept("SELECT missing FROM t");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find("no such column"), std::string::npos) << bad.error();
    kept = db.prepare_kept("SELECT count(*) FROM t").value();
  }
  ASSERT_TRUE(kept.step().value());
  EXPECT_EQ(kept.column_int(0), 3);
}

}  // namespace
}  // namespace pebblenook
