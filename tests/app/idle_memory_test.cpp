#include "app/idle_memory.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "support/temp_dir.h"

namespace pebblenook {
namespace {

int cache_used(const Db& db) {
  int used = 0, highwater = 0;
  sqlite3_db_status(db.raw(), SQLITE_DBSTATUS_CACHE_USED, &used, &highwater, 0);
  return used;
}

// Polls until the keeper has given back n times; false after a generous bound.
bool until_given_back(const IdleMemory& idle, uint64_t n) {
  for (int i = 0; i < 30000; ++i) {
    if (idle.given_back() >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The cache of a library that rests goes back; work after that fills it again, and the next rest
// gives it back again.
TEST(IdleMemory, GivesTheLibraryCacheBackEachTimeTheLibraryRests) {
  testing::TempDir dir;
  auto db = Db::open((dir.path() / "index.db").string());
  ASSERT_TRUE(db);
  ASSERT_TRUE(
      db->exec("CREATE TABLE t (x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
               "INSERT INTO t SELECT randomblob(100) FROM n"));
  Library library;
  library.db = std::move(*db);
  AppState state{std::move(library)};
  auto read_all = [&] {
    auto locked = state.lock();
    ASSERT_TRUE(locked->db.query_int("SELECT count(x) FROM t"));
    ASSERT_GT(cache_used(locked->db), 1 << 20);
  };
  read_all();
  IdleMemory idle(state, std::chrono::milliseconds(20));
  ASSERT_TRUE(until_given_back(idle, 1));
  {
    auto locked = state.lock();
    EXPECT_LT(cache_used(locked->db), 64 << 10);
  }
  read_all();
  ASSERT_TRUE(until_given_back(idle, 2));
  auto locked = state.lock();
  EXPECT_LT(cache_used(locked->db), 64 << 10);
}

}  // namespace
}  // namespace pebblenook
