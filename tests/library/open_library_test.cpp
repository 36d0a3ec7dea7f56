#include <gtest/gtest.h>

#include <filesystem>

#include "library/library.h"
#include "support/library_fixture.h"

namespace pebblenook {
namespace {

using testing::TempDir;
using testing::TestLibrary;
namespace fs = std::filesystem;

int64_t count(const Library& lib, const std::string& sql) { return lib.db.query_int(sql).value(); }

bool table_exists(const Library& lib, const std::string& name) {
  auto stmt = lib.db.prepare("SELECT count(*) FROM sqlite_master WHERE name = ?1").value();
  stmt.bind(1, name);
  stmt.step();
  return stmt.column_int(0) > 0;
}

TEST(OpenLibrary, CreatesMissingFoldersAndAnEmptyIndexAtTheCurrentVersion) {
  TestLibrary t;
  std::string root = (t.dir / "not" / "yet" / "there").string();
  auto lib = open_library(root, t.data());
  ASSERT_TRUE(lib) << lib.error();
  EXPECT_EQ(lib->root, root);
  for (const char* sub : {"items", "assets", "trash"}) EXPECT_TRUE(fs::is_directory(fs::path(root) / sub)) << sub;
  EXPECT_TRUE(fs::exists(fs::path(t.data()) / index_file_name(root)));
  EXPECT_EQ(count(*lib, "PRAGMA user_version"), SCHEMA_VERSION);
  EXPECT_EQ(count(*lib, "SELECT count(*) FROM items"), 0);
  for (const char* table :
       {"items_fts", "link_status", "previews_asked", "icons_asked", "tweets_asked", "vectors", "ai_tried", "margins",
        "items_status", "items_created", "items_url_key", "items_ai", "items_ad", "items_au"})
    EXPECT_TRUE(table_exists(*lib, table)) << table;
}

TEST(OpenLibrary, RootIsKeptExactlyAsGiven) {
  TestLibrary t;
  std::string root = t.root() + "/./";
  auto lib = open_library(root, t.data());
  ASSERT_TRUE(lib) << lib.error();
  EXPECT_EQ(lib->root, root);
  EXPECT_EQ(index_file_name(root), index_file_name(t.root()));
}

TEST(OpenLibrary, SameVersionKeepsRowsAndReopeningChangesNothing) {
  TestLibrary t;
  testing::write_item(t.items(), "a", "title: \"A\"", "one two");
  {
    auto lib = t.open();
    EXPECT_EQ(count(lib, "SELECT count(*) FROM items"), 1);
  }
  auto lib = t.open();
  int64_t rid = count(lib, "SELECT rid FROM items WHERE id = 'a'");
  auto again = initial_sync(lib);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 0);
  EXPECT_EQ(count(lib, "SELECT rid FROM items WHERE id = 'a'"), rid);  // not re-indexed
}

class VersionChange : public ::testing::TestWithParam<int> {};

TEST_P(VersionChange, RebuildsItemsButKeepsSideTables) {
  TestLibrary t;
  testing::write_item(t.items(), "a", "title: \"A\"");
  {
    auto lib = t.open();
    ASSERT_TRUE(
        lib.db.exec("INSERT INTO vectors VALUES ('a', 'm', 1, 2, 3, x'00');"
                    "INSERT INTO margins VALUES ('p.png', '0.1 0 0 0');"
                    "INSERT INTO link_status VALUES ('k', 'broken', 5);"
                    "INSERT INTO ai_tried VALUES ('a', 'caption', 1);"
                    "INSERT INTO items (id, mtime, size, kind, url, url_key, domain, title, description,"
                    " content, note, tags, image_url, video, image_file, colors, favorite, words, ocr,"
                    " ocr_done, status, progress, spaces, file, aspect, created_at) VALUES ('ghost', 0, 0,"
                    " 'note', '', '', '', 'stale', '', 'stale words', '', '', '', '', '', '', 0, 0, '', 0,"
                    " '', 0, '', '', 0, 0);"
                    "CREATE TABLE preview_tried (x);"));
    ASSERT_TRUE(lib.db.exec("PRAGMA user_version = " + std::to_string(GetParam())));
  }
  auto lib = t.open();
  EXPECT_EQ(count(lib, "PRAGMA user_version"), SCHEMA_VERSION);
  // The old rows are gone (the ghost had no file) and the sync rebuilt the rest.
  EXPECT_EQ(count(lib, "SELECT count(*) FROM items"), 1);
  EXPECT_EQ(count(lib, "SELECT count(*) FROM items WHERE id = 'ghost'"), 0);
  EXPECT_EQ(count(lib, "SELECT count(*) FROM items_fts WHERE items_fts MATCH 'stale'"), 0);
  for (const char* table : {"vectors", "margins", "link_status", "ai_tried"})
    EXPECT_EQ(count(lib, std::string("SELECT count(*) FROM ") + table), 1) << table;
  EXPECT_FALSE(table_exists(lib, "preview_tried"));
}

INSTANTIATE_TEST_SUITE_P(OlderAndNewer, VersionChange, ::testing::Values(0, 6, 8));

TEST(OpenLibrary, SchemaBatchThatFailsPartWayKeepsTheOldVersion) {
  TestLibrary t;
  {
    auto lib = t.open();
    // A view named like the full-text table makes "CREATE VIRTUAL TABLE items_fts" fail.
    ASSERT_TRUE(lib.db.exec("PRAGMA user_version = 6; DROP TABLE items_fts; CREATE VIEW items_fts AS SELECT 1;"));
  }
  auto failed = open_library(t.root(), t.data());
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("items_fts"), std::string::npos) << failed.error();
  auto db = Db::open((fs::path(t.data()) / index_file_name(t.root())).string()).value();
  EXPECT_EQ(db.query_int("PRAGMA user_version").value(), 6);
}

TEST(OpenLibrary, FileInTheWayFailsWithTheSystemText) {
  TestLibrary t;
  testing::write_file(t.dir / "blocker", "x");
  auto lib = open_library((t.dir / "blocker" / "lib").string(), t.data());
  ASSERT_FALSE(lib);
  EXPECT_EQ(lib.error(), "Not a directory (os error 20)");

  auto bad_data = open_library(t.root(), (t.dir / "blocker" / "data").string());
  ASSERT_FALSE(bad_data);
  EXPECT_EQ(bad_data.error(), "Not a directory (os error 20)");
}

TEST(OpenLibrary, ItemsFolderThatIsAFileFailsTheSync) {
  TestLibrary t;
  testing::write_file(t.dir / "library" / "items", "not a folder");
  auto lib = open_library(t.root(), t.data());
  ASSERT_FALSE(lib);
}

TEST(OpenLibrary, NotADatabaseFailsWithSqliteText) {
  TestLibrary t;
  testing::write_file(fs::path(t.data()) / index_file_name(t.root()), std::string(4096, 'x'));
  auto lib = open_library(t.root(), t.data());
  ASSERT_FALSE(lib);
  EXPECT_EQ(lib.error(), "file is not a database");
}

TEST(OpenLibrary, TwoFoldersKeepTwoIndexFiles) {
  TestLibrary t;
  testing::write_item(t.items(), "a", "title: \"A\"");
  std::string other = (t.dir / "other").string();
  testing::write_item(fs::path(other) / "items", "b", "title: \"B\"");
  testing::write_item(fs::path(other) / "items", "c", "title: \"C\"");
  auto first = t.open();
  auto second = open_library(other, t.data()).value();
  EXPECT_NE(index_file_name(t.root()), index_file_name(other));
  EXPECT_EQ(count(first, "SELECT count(*) FROM items"), 1);
  EXPECT_EQ(count(second, "SELECT count(*) FROM items"), 2);
}

TEST(OpenLibrary, ColorNearIsRegistered) {
  TestLibrary t;
  auto lib = t.open();
  EXPECT_EQ(count(lib, "SELECT color_near('#00ff00 #FF0000', '#ff0000')"), 1);
  EXPECT_EQ(count(lib, "SELECT color_near('', '#ff0000')"), 0);
  EXPECT_FALSE(lib.db.query_int("SELECT color_near(1, '#ff0000')"));
  EXPECT_FALSE(lib.db.query_int("SELECT color_near('#ff0000', NULL)"));
}

}  // namespace
}  // namespace pebblenook
