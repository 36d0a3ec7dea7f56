#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "library/item_count.h"
#include "library/library.h"
#include "support/fake_clock.h"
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

std::vector<std::string> margins_todo(const Library& lib) {
  std::vector<std::string> names;
  auto stmt = lib.db.prepare("SELECT image_file FROM margins_todo ORDER BY image_file").value();
  while (*stmt.step()) names.push_back(stmt.column_text(0));
  return names;
}

// The pictures still to measure follow the items as they are indexed (on a rebuild too, which
// drops the triggers with items), and an index from before the list gets it filled on open.
TEST(OpenLibrary, ListsThePicturesWithoutMargins) {
  using Names = std::vector<std::string>;
  TestLibrary t;
  testing::write_item(t.items(), "a", "image: \"a.png\"");
  testing::write_item(t.items(), "b", "image: \"b.png\"");
  testing::write_item(t.items(), "c", "image: \"a.png\"");
  testing::write_item(t.items(), "n", "title: \"no picture\"");
  {
    auto lib = t.open();
    EXPECT_EQ(margins_todo(lib), (Names{"a.png", "b.png"}));
    ASSERT_TRUE(
        lib.db.exec("INSERT INTO margins VALUES ('b.png', ''); DELETE FROM margins_todo WHERE image_file = 'b.png';"
                    "PRAGMA user_version = 6"));
  }
  {
    auto lib = t.open();  // rebuilt: b.png was measured before and stays off the list
    EXPECT_EQ(margins_todo(lib), (Names{"a.png"}));
    testing::write_item(t.items(), "d", "image: \"d.png\"");
    ASSERT_TRUE(initial_sync(lib));
    EXPECT_EQ(margins_todo(lib), (Names{"a.png", "d.png"}));
    ASSERT_TRUE(
        lib.db.exec("DROP TABLE margins_todo; DROP TRIGGER items_margins_todo_ai;"
                    "DROP TRIGGER items_margins_todo_au;"));
  }
  auto lib = t.open();  // an index made before the list existed
  EXPECT_EQ(margins_todo(lib), (Names{"a.png", "d.png"}));
}

// The tags in use with their counts, and the number of items, as the index keeps them.
std::vector<std::string> kept_counts(const Library& lib) {
  std::vector<std::string> rows;
  auto stmt = lib.db.prepare("SELECT tag, items FROM tag_table ORDER BY tag").value();
  while (*stmt.step()) rows.push_back(stmt.column_text(0) + "=" + std::to_string(stmt.column_int(1)));
  auto items = item_count_query(lib);
  rows.push_back("items=" + (items ? std::to_string(*items) : items.error()));
  return rows;
}

// The tags in use and the number of items follow the items on every open: kept as items are
// indexed (on a rebuild too, which drops the triggers with items), and an index from before the
// tables gets them filled.
TEST(OpenLibrary, KeepsTheTagsInUseWithTheirCountsAndTheNumberOfItems) {
  using Rows = std::vector<std::string>;
  TestLibrary t;
  testing::write_item(t.items(), "a", "tags: [art, travel]");
  testing::write_item(t.items(), "b", "tags: [art]");
  testing::write_item(t.items(), "n", "title: \"no tags\"");
  {
    auto lib = t.open();
    EXPECT_EQ(kept_counts(lib), (Rows{"art=2", "travel=1", "items=3"}));
    ASSERT_TRUE(lib.db.exec(
        "INSERT INTO tag_table VALUES ('stale', 9); UPDATE item_count SET items = 90; PRAGMA user_version = 6"));
  }
  {
    auto lib = t.open();  // rebuilt from the files
    EXPECT_EQ(kept_counts(lib), (Rows{"art=2", "travel=1", "items=3"}));
    testing::write_item(t.items(), "b", "tags: [zoo]");
    testing::set_mtime_ms(t.items() / "b.md", 1'000'000);  // a new stamp: the same size as before
    testing::write_item(t.items(), "c", "tags: [travel, \"é\"]");
    ASSERT_TRUE(initial_sync(lib));
    EXPECT_EQ(kept_counts(lib), (Rows{"art=1", "travel=2", "zoo=1", "é=1", "items=4"}));
    ASSERT_TRUE(
        lib.db.exec("DROP TABLE tag_table; DROP TRIGGER items_tag_table_ai; DROP TRIGGER items_tag_table_ad;"
                    "DROP TRIGGER items_tag_table_au; DROP TABLE item_count; DROP TRIGGER items_count_ai;"
                    "DROP TRIGGER items_count_ad;"));
  }
  {
    auto lib = t.open();  // an index made before the tables existed
    EXPECT_EQ(kept_counts(lib), (Rows{"art=1", "travel=2", "zoo=1", "é=1", "items=4"}));
    fs::remove(fs::path(t.items()) / "a.md");
    ASSERT_TRUE(initial_sync(lib));
    EXPECT_EQ(kept_counts(lib), (Rows{"travel=1", "zoo=1", "é=1", "items=3"}));
  }
}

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

// The index is a cache of the item files: a damaged one is moved aside (kept, named with the
// date) and built again from the files, and the library opens all the same.
TEST(OpenLibrary, ADamagedIndexIsMovedAsideAndRebuilt) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& index)> damage;
    const char* error;
  } cases[] = {
      {"not a database", [](const fs::path& index) { testing::write_file(index, std::string(4096, 'x')); },
       "file is not a database"},
      {"cut short", [](const fs::path& index) { fs::resize_file(index, fs::file_size(index) / 2); },
       "database disk image is malformed"},
      {"cut inside the header", [](const fs::path& index) { fs::resize_file(index, 50); },
       "database disk image is malformed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestLibrary t;
    for (int i = 0; i < 300; ++i)
      testing::write_item(t.items(), "item-" + std::to_string(i), "title: \"Item " + std::to_string(i) + "\"",
                          std::string(200, 'w'));
    const fs::path index = fs::path(t.data()) / index_file_name(t.root());
    t.open();
    c.damage(index);
    const std::string damaged = testing::read_file(index);
    testing::write_file(index.string() + "-journal", "a journal of the damaged file");

    testing::FakeClock clock(1'741'391'999'000);  // 2025-03-07 23:59:59 UTC
    ::testing::internal::CaptureStderr();
    auto lib = open_library(t.root(), t.data(), clock);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(lib) << lib.error();
    EXPECT_EQ(lib->root, t.root());
    EXPECT_EQ(count(*lib, "SELECT count(*) FROM items"), 300);
    EXPECT_EQ(count(*lib, "SELECT count(*) FROM items_fts WHERE items_fts MATCH 'item'"), 300);
    const std::string aside = index.string() + ".damaged-2025-03-07-235959";
    EXPECT_EQ(testing::read_file(aside), damaged);
    // The journal goes with it (or SQLite dropped one it could not use): played into the new index
    // it would damage that one too.
    EXPECT_FALSE(fs::exists(index.string() + "-journal"));
    EXPECT_EQ(err, std::string("index damaged (") + c.error + "), moved aside as " + aside +
                       " and rebuilt from the item files\n");
  }
}

// The sync finds damage while the library is open on its index: the index is set aside and rebuilt
// under the same name while the old connection is still open. That connection's last close must not
// copy its log back into, or delete, the rebuilt index's "-wal" (SQLite passes a moved file by).
TEST(OpenLibrary, ALibraryStillOpenOnADamagedIndexLeavesTheRebuiltOnesLogAlone) {
  TestLibrary t;
  testing::write_item(t.items(), "a", "title: \"A\"");
  const fs::path index = fs::path(t.data()) / index_file_name(t.root());
  auto old = std::make_unique<Library>(t.open());
  {  // the damage, as the sync would find it: the file's header overwritten in place
    std::fstream file(index, std::ios::in | std::ios::out | std::ios::binary);
    file << std::string(100, 'x');
  }
  testing::FakeClock clock(1'741'391'999'000);
  ::testing::internal::CaptureStderr();
  auto rebuilt = open_library(t.root(), t.data(), clock);
  (void)::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(rebuilt) << rebuilt.error();
  ASSERT_TRUE(rebuilt->db.exec("CREATE TABLE probe (x); INSERT INTO probe VALUES (7);"));  // in the log only
  old.reset();

  auto other = Db::open(index.string());
  ASSERT_TRUE(other) << other.error();
  auto seen = other->query_int("SELECT x FROM probe");
  ASSERT_TRUE(seen) << seen.error();
  EXPECT_EQ(*seen, 7);
  EXPECT_EQ(count(*rebuilt, "SELECT count(*) FROM items"), 1);
  EXPECT_EQ(count(*rebuilt, "SELECT count(*) FROM probe"), 1);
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
