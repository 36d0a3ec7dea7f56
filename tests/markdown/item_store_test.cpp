/*
 * Runs store_item_file against a real library opened in a temporary folder and checks both results
 * of a store: the Markdown file under items and the row in the database. The fixture opens a fresh
 * library for each test and offers small queries on its items table. The tests show that the row
 * is taken from the file as read back, and that a refused id or a failed write adds no row.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "library/library.h"
#include "markdown/item_file.h"
#include "support/temp_dir.h"

namespace pebblenook {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

class StoreItemFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // If opening fails, the ASSERT ends SetUp and the test body is not run, so the tests can use
    // library without checking it.
    auto opened = open_library((dir / "library").string(), (dir / "data").string());
    ASSERT_TRUE(opened) << opened.error();
    library.emplace(std::move(*opened));
  }

  // tags, created_at, mtime, size of the row; "" when there is none.
  std::string row(const std::string& id) {
    // The title is selected last so that a test can cut it out after the final "|".
    auto stmt = library->db.prepare("SELECT tags, created_at, mtime, size, title FROM items WHERE id = ?1");
    EXPECT_TRUE(stmt) << stmt.error();
    stmt->bind(1, id);
    if (!*stmt->step()) return "";
    return stmt->column_text(0) + "|" + std::to_string(stmt->column_int(1)) + "|" +
           std::to_string(stmt->column_int(2)) + "|" + std::to_string(stmt->column_int(3)) + "|" + stmt->column_text(4);
  }

  int64_t row_count() { return *library->db.query_int("SELECT count(*) FROM items"); }

  TempDir dir;
  // Declared after dir, so it is destroyed first, while the folder object still exists.
  std::optional<Library> library;
};

// Tags in mixed case with a repeat, and a time with half a second, differ from what a reader of
// the file gets. That makes it visible whether a row came from this record or from the file.
ItemFile sample() {
  ItemFile item;
  item.kind = "note";
  item.title = "First";
  item.tags = "Work #work Ideas";
  item.created_at = 1709647629500;
  item.content = "body";
  return item;
}

TEST_F(StoreItemFile, IndexesWhatTheFileSaysNotTheCallersRecord) {
  ASSERT_TRUE(store_item_file(*library, "n1", sample()));
  const auto path = dir / "library" / "items" / "n1.md";
  EXPECT_EQ(read_file(path), render_item_markdown(sample()));
  const FileStamp stamp = *file_stamp(path.string());
  // "Work #work Ideas" is indexed as "work ideas" and 1709647629500 as 1709647629000. The time and
  // size must equal the stamp of the file as it now stands on disk.
  EXPECT_EQ(row("n1"),
            "work ideas|1709647629000|" + std::to_string(stamp.mtime) + "|" + std::to_string(stamp.size) + "|First");
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));

  ItemFile changed = sample();
  changed.title = "Second";
  ASSERT_TRUE(store_item_file(*library, "n1", changed));
  // Storing under an id already in use replaces its row rather than adding a second one.
  EXPECT_EQ(row_count(), 1);
  EXPECT_EQ(row("n1").substr(row("n1").rfind('|') + 1), "Second");
  EXPECT_EQ(read_item_file(library->root, "n1")->title, "Second");
}

TEST_F(StoreItemFile, RefusesUnusableIdsBeforeTouchingAnything) {
  for (const char* id : {"../escape", "a/b", "a..b", "", "."}) {
    const Status stored = store_item_file(*library, id, sample());
    ASSERT_FALSE(stored) << id;
    EXPECT_EQ(stored.error(), std::string("invalid item id '") + id + "'");
  }
  // "../escape" would resolve to escape.md beside the items folder, so both places are checked.
  EXPECT_TRUE(std::filesystem::is_empty(dir / "library" / "items"));
  EXPECT_FALSE(std::filesystem::exists(dir / "library" / "escape.md"));
  EXPECT_EQ(row_count(), 0);
}

TEST_F(StoreItemFile, AFailedWriteLeavesTheIndexAlone) {
  // With a plain file named items, the path items/n1.md runs through something that is not a
  // folder. The write therefore fails with error 20, and no row may appear for a file that was
  // never written.
  std::filesystem::remove_all(dir / "library" / "items");
  write_file(dir / "library" / "items", "a file in the way");
  const Status stored = store_item_file(*library, "n1", sample());
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error(), "Not a directory (os error 20)");
  EXPECT_EQ(row_count(), 0);
}

}  // namespace
}  // namespace pebblenook
