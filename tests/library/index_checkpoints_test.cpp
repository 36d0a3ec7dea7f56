#include "library/index_checkpoints.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "library/library.h"
#include "support/library_fixture.h"

namespace pebblenook {
namespace {

using testing::TempDir;
using testing::TestLibrary;
namespace fs = std::filesystem;

// Rows of about a page each (4,000 characters), numbered from `from`, in one commit.
void insert_pages(const Db& db, int from, int count) {
  ASSERT_TRUE(db.exec("WITH RECURSIVE n(i) AS (SELECT " + std::to_string(from) + " UNION ALL SELECT i + 1 FROM n " +
                      "WHERE i < " + std::to_string(from + count - 1) +
                      ") INSERT INTO margins (image_file, m) SELECT 'p' || i, hex(randomblob(2000)) FROM n"));
}

uintmax_t size_of(const fs::path& path) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

TEST(IndexCheckpoints, TheCommitThatTakesTheLogPastItsMarkLeavesTheCopyToTheThread) {
  TestLibrary t;
  std::optional<Library> lib = t.open();
  ASSERT_TRUE(lib->checkpoints);
  const fs::path file = sqlite3_db_filename(lib->db.raw(), "main");
  const uintmax_t before = size_of(file);
  const uint64_t finished = lib->checkpoints->finished();
  {
    IndexCheckpoints::HoldOff held(*lib->checkpoints);
    insert_pages(lib->db, 1, 1500);
    // SQLite's own checkpoint would have copied the log into the file within the commit.
    ASSERT_EQ(size_of(file), before);
    EXPECT_GT(size_of(fs::path(file.string() + "-wal")), 1500u * 4096u);
  }
  lib->checkpoints->wait_for_checkpoint(finished);
  EXPECT_GT(size_of(file), before + 1500u * 4096u);

  // Closed with the thread at work and opened again: every row is there.
  lib.reset();
  lib = t.open();
  EXPECT_EQ(lib->db.query_int("SELECT count(*) FROM margins").value(), 1500);
}

TEST(IndexCheckpoints, TheLogStopsGrowingAtItsBoundWhileTheThreadCannotCopyIt) {
  TempDir dir;
  const std::string path = (dir / "index.db").string();
  Db db = Db::open(path).value();
  ASSERT_TRUE(db.exec("PRAGMA journal_mode = WAL; CREATE TABLE margins (image_file TEXT PRIMARY KEY, m TEXT);"));
  IndexCheckpoints checkpoints(db, {.background = 50, .bound = 200});
  {
    IndexCheckpoints::HoldOff held(checkpoints);
    for (int i = 0; i < 40; ++i) insert_pages(db, i * 20 + 1, 20);
  }
  // 800 pages went through the log; without the bound it would hold them all.
  EXPECT_LT(size_of(path + "-wal"), 300u * (4096u + 24u));
  EXPECT_EQ(db.query_int("SELECT count(*) FROM margins").value(), 800);
}

}  // namespace
}  // namespace pebblenook
