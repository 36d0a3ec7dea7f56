#include "library/item_change.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "library/index_sync.h"
#include "library/library.h"
#include "support/library_fixture.h"

namespace pebblenook {
namespace {

using testing::TestLibrary;
using testing::write_item;

// Steps that write or sync bytes; the moves onto the name are the hold's work.
int steps = 0;
int count_step(FileStep step) {
  if (step != FileStep::rename && step != FileStep::exchange) ++steps;
  return 0;
}

constexpr const char* kId = "20240101-000000-a";

TEST(PreparedItemChange, IsWrittenBeforeTheHoldWhichOnlyMovesAndIndexesIt) {
  TestLibrary t;
  write_item(t.items(), kId, "title: A\ntags: [keep]", "The user's body.\n");
  Library lib = t.open();
  auto prepared = PreparedItemChange::prepare(lib.root, kId, [](ItemFile& item) {
    item.ocr = "seen text";
    return true;
  });
  ASSERT_TRUE(prepared) << prepared.error();
  ASSERT_TRUE(*prepared);
  EXPECT_EQ(read_item_file(lib.root, kId)->ocr, std::nullopt);  // not in place before the hold

  steps = 0;
  int commits = 0;
  sqlite3_commit_hook(
      lib.db.raw(), [](void* n) { return ++*static_cast<int*>(n), 0; }, &commits);
  set_file_fault_hook(count_step);
  auto moved = (*prepared)->publish(lib);
  set_file_fault_hook(nullptr);
  sqlite3_commit_hook(lib.db.raw(), nullptr, nullptr);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(steps, 0) << "the hold wrote or synced a file";
  // The old row goes and the new one comes in one commit: the item is never without its row.
  EXPECT_EQ(commits, 1);
  (*prepared)->sync();

  auto item = read_item_file(lib.root, kId);
  EXPECT_EQ(item->ocr, "seen text");
  EXPECT_EQ(item->content, "The user's body.");
  EXPECT_EQ(item->tags, "keep");
  EXPECT_EQ(lib.db.query_int("SELECT count(*) FROM items WHERE ocr = 'seen text'").value(), 1);
  // The row has the file's stamp: the next sync has nothing to read again.
  auto listing = scan_item_files(t.items().string());
  ASSERT_TRUE(listing);
  EXPECT_EQ(sync_index_with_files(lib, *listing).value(), 0);
  EXPECT_TRUE(find_leftover_temporary_files(lib.root).empty());
}

// An index write that fails half way leaves the item's old row: the delete of the old row and the
// insert of the new one are one commit.
TEST(PreparedItemChange, AFailedIndexWriteKeepsTheOldRow) {
  TestLibrary t;
  write_item(t.items(), kId, "title: A");
  Library lib = t.open();
  ASSERT_EQ(lib.db.query_int("SELECT count(*) FROM items WHERE title = 'A'").value(), 1);
  auto refuse =
      lib.db.exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON items BEGIN SELECT RAISE(ABORT, 'refused'); END");
  ASSERT_TRUE(refuse) << refuse.error();
  auto item = read_item_file(lib.root, kId);
  ASSERT_TRUE(item);
  item->title = "B";
  auto indexed = index_item(lib, kId, *item, FileStamp{1, 1});
  ASSERT_FALSE(indexed);
  EXPECT_FALSE(lib.db.in_transaction());
  EXPECT_EQ(lib.db.query_int("SELECT count(*) FROM items WHERE title = 'A'").value(), 1);
}

TEST(PreparedItemChange, AFileWrittenMeanwhileKeepsItsTextAndNothingIsLeftBehind) {
  TestLibrary t;
  write_item(t.items(), kId, "title: A");
  Library lib = t.open();
  {
    auto prepared = PreparedItemChange::prepare(lib.root, kId, [](ItemFile& item) {
      item.title = "from the job";
      return true;
    });
    ASSERT_TRUE(prepared && *prepared);
    write_item(t.items(), kId, "title: the user's own");
    testing::set_mtime_ms(t.items() / (std::string(kId) + ".md"), 1'800'000'000'000);
    auto moved = (*prepared)->publish(lib);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), ITEM_CHANGED_MEANWHILE);
  }
  EXPECT_EQ(read_item_file(lib.root, kId)->title, "the user's own");
  EXPECT_TRUE(find_leftover_temporary_files(lib.root).empty());

  // A change that leaves the item as it is writes nothing.
  auto unchanged = PreparedItemChange::prepare(lib.root, kId, [](ItemFile&) { return false; });
  ASSERT_TRUE(unchanged);
  EXPECT_FALSE(*unchanged);
}

// The same for a save that lands during the hold, between its look at the file and the move: the
// move itself is judged, and the save is put back.
std::string users_path;
int users_save_before_the_move(FileStep step) {
  if (step != FileStep::rename || users_path.empty()) return 0;
  const std::string path = std::exchange(users_path, std::string());
  testing::write_file(path + ".other", "---\nkind: note\ntitle: the user's own\n---\n");
  std::filesystem::rename(path + ".other", path);
  return 0;
}

TEST(PreparedItemChange, ASaveJustBeforeTheMoveKeepsItsText) {
  TestLibrary t;
  write_item(t.items(), kId, "title: A");
  Library lib = t.open();
  auto prepared = PreparedItemChange::prepare(lib.root, kId, [](ItemFile& item) {
    item.title = "from the job";
    return true;
  });
  ASSERT_TRUE(prepared && *prepared);
  users_path = (t.items() / (std::string(kId) + ".md")).string();
  set_file_fault_hook(users_save_before_the_move);
  auto moved = (*prepared)->publish(lib);
  set_file_fault_hook(nullptr);
  EXPECT_TRUE(users_path.empty()) << "the user did not save";
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), ITEM_CHANGED_MEANWHILE);
  EXPECT_EQ(read_item_file(lib.root, kId)->title, "the user's own");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t.items()), {}), 1) << "left behind";
}

}  // namespace
}  // namespace pebblenook
