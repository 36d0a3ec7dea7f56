/*
 * Drives the trash commands through call_command against a test library and checks both what they
 * answer and what they leave on disk. An item is a file <id>.md in items/ with a row in the index;
 * trashing moves the file to trash/ and ends the row, and restoring does the reverse. A file
 * written straight into items/ has no row until resync() scans the folder, and the purge tests
 * depend on when that is left out, while files written straight into trash/ need no such step. The
 * last tests count folder syncs through a file hook that is set just before a command and cleared
 * right after it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>

#include "core/files.h"
#include "library/index_sync.h"
#include "markdown/item_file.h"
#include "support/command_call.h"
#include "support/test_app.h"

namespace pebblenook {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::call_command;
using testing::read_file;
using testing::write_file;
using testing::write_item;

// GoogleTest builds a new fixture for each TEST_F, so each test has its own TestApp and ids such
// as x or a can be used again.
struct TrashTest : ::testing::Test {
  testing::TestApp t;
  fs::path items() const { return t.files.items(); }
  fs::path trash() const { return fs::path(t.root()) / "trash"; }
  fs::path assets() const { return fs::path(t.root()) / "assets"; }

  // Holds the state lock over both the scan and the index update, until it returns. A failed
  // ASSERT here leaves only this helper: the test is marked failed, but its caller carries on.
  void resync() {
    auto locked = t.state.lock();
    auto listing = scan_item_files(items().string());
    ASSERT_TRUE(listing);
    ASSERT_TRUE(sync_index_with_files(locked.library(), *listing));
  }
  // An indexed item written straight to items/.
  void put(const std::string& id, const std::string& front_matter, const std::string& body = "") {
    write_item(items(), id, front_matter, body);
    resync();
  }
  // Folds success and failure into one string to compare. A result is dumped as JSON, so an id
  // keeps its quotes ("x-3") and an empty result reads null; a failure starts with "error: ".
  std::string answer(const std::string& command, const json& args = json::object()) {
    auto r = call_command(t.app, command, args);
    return r ? r->dump() : "error: " + r.error();
  }
  bool indexed(const std::string& id) { return call_command(t.app, "get_item", {{"id", id}}).ok(); }
  // Whole milliseconds, the rest of the nanoseconds cut off: 1'750'000'000 s and 123'000'000 ns
  // give 1'750'000'000'123, the unit the test clock is set in.
  int64_t mtime_ms(const fs::path& p) {
    struct stat st {};
    stat(p.c_str(), &st);
    return st.st_mtim.tv_sec * 1000 + st.st_mtim.tv_nsec / 1'000'000;
  }
};

TEST_F(TrashTest, TrashNamesAndRoundTrip) {
  put("x", "title: \"X\"\nunknown_key: kept", "Body");
  std::string original = read_file(items() / "x.md");
  // With x and x-2 both taken in trash/, the item trashed below has to get the next free number,
  // 3.
  write_file(trash() / "x.md", "---\nkind: note\n---\n");
  write_file(trash() / "x-2.md", "---\nkind: note\n---\n");
  // The time of trashing is kept as the trashed file's modification time, so the clock is set to a
  // value with odd milliseconds that the check below can recognise.
  t.clock.set(1'750'000'000'123);
  EXPECT_EQ(answer("trash_item", {{"id", "x"}}), R"("x-3")");
  EXPECT_FALSE(fs::exists(items() / "x.md"));
  EXPECT_FALSE(indexed("x"));
  EXPECT_EQ(mtime_ms(trash() / "x-3.md"), 1'750'000'000'123);

  // The trash name becomes the id: the item returns as x-3 although items/x.md is free by now. Its
  // bytes must be unchanged, unknown_key included.
  EXPECT_EQ(answer("restore_item", {{"id", "x-3"}}), R"("x-3")");
  EXPECT_EQ(read_file(items() / "x-3.md"), original);
  EXPECT_TRUE(indexed("x-3"));
  EXPECT_FALSE(fs::exists(trash() / "x-3.md"));

  // Back under its own id when nothing is in the way.
  put("y", "title: \"Y\"");
  EXPECT_EQ(answer("trash_item", {{"id", "y"}}), R"("y")");
  EXPECT_EQ(answer("restore_item", {{"id", "y"}}), R"("y")");
  EXPECT_TRUE(indexed("y"));
  EXPECT_TRUE(t.items_changed().empty());
}

TEST_F(TrashTest, Errors) {
  // An id with a path separator is refused for its form, and the text quotes it. A well-formed id
  // without a file gets past that check and brings back the system's own error instead.
  EXPECT_EQ(answer("trash_item", {{"id", "../x"}}), "error: invalid item id '../x'");
  EXPECT_EQ(answer("restore_item", {{"id", "../x"}}), "error: invalid item id '../x'");
  EXPECT_EQ(answer("purge_item", {{"id", "a/b"}}), "error: invalid item id 'a/b'");
  EXPECT_EQ(answer("trash_item", {{"id", "missing"}}), "error: No such file or directory (os error 2)");
  EXPECT_EQ(answer("restore_item", {{"id", "missing"}}), "error: No such file or directory (os error 2)");
  // A trash name whose file is gone purges nothing and succeeds.
  EXPECT_EQ(answer("purge_item", {{"id", "missing"}}), "null");
}

TEST_F(TrashTest, RestoreUnderANewIdWhenTheIdIsLive) {
  put("x", "title: \"Live\"");
  std::string live = read_file(items() / "x.md");
  write_file(trash() / "x.md", "---\nkind: note\ntitle: \"Came Back\"\ncreated: 2024-05-01T10:00:00Z\n---\nOld body\n");
  // The new id is made from the trashed file's created time and title, not by adding a number to
  // x: 2024-05-01T10:00:00Z and "Came Back" give 20240501-100000-came-back.
  EXPECT_EQ(answer("restore_item", {{"id", "x"}}), R"("20240501-100000-came-back")");
  EXPECT_EQ(read_file(items() / "x.md"), live);
  EXPECT_FALSE(fs::exists(trash() / "x.md"));
  EXPECT_TRUE(indexed("20240501-100000-came-back"));
}

// Something at items/<name>.md that a look before the move does not see (here a link to nowhere,
// as with a file created just after the look) must never be replaced by the move.
TEST_F(TrashTest, RestoreNeverReplacesWhatStandsAtTheItemPath) {
  // fs::exists follows links, so it answers false for this one although the name x.md is taken.
  fs::create_symlink(t.files.dir / "nowhere", items() / "x.md");
  write_file(trash() / "x.md", "---\nkind: note\ntitle: \"T\"\ncreated: 2024-05-01T10:00:00Z\n---\n");
  EXPECT_EQ(answer("restore_item", {{"id", "x"}}), R"("20240501-100000-t")");
  // is_symlink looks at the link itself; exists would be false here whether or not the link had
  // survived.
  EXPECT_TRUE(fs::is_symlink(items() / "x.md"));
  EXPECT_FALSE(fs::exists(trash() / "x.md"));
}

TEST_F(TrashTest, BatchesSkipOrStop) {
  put("a", "title: \"A\"");
  put("b", "title: \"B\"");
  // Trashing skips an id without a file and answers with the ids it did move.
  EXPECT_EQ(answer("trash_items", {{"ids", {"a", "missing", "b"}}}), R"(["a","b"])");
  write_file(trash() / "c.md", "---\nkind: note\n---\n");
  // Restoring stops at the first failure without undoing what came before: a is back in items/,
  // nope fails, and c is never reached. b was not asked for and stays in trash/.
  EXPECT_EQ(answer("restore_items", {{"ids", {"a", "nope", "c"}}}), "error: No such file or directory (os error 2)");
  EXPECT_TRUE(indexed("a"));
  EXPECT_TRUE(fs::exists(trash() / "b.md"));
  EXPECT_TRUE(fs::exists(trash() / "c.md"));
  EXPECT_EQ(answer("restore_items", {{"ids", {"b", "c"}}}), R"(["b","c"])");
  EXPECT_EQ(answer("trash_items", {{"ids", json::array()}}), "[]");
}

TEST_F(TrashTest, ListTrash) {
  EXPECT_EQ(answer("list_trash"), "[]");
  write_file(assets() / "p.png", "not really a picture");
  // The body is one word of 700 letters followed by two more. The listing cuts content to 600
  // characters but counts words over the whole body, hence 3 below; the cut text alone would give
  // 1.
  put("first",
      "kind: bookmark\nurl: \"https://www.example.com/page\"\ntitle: \"First\"\nimage: \"p.png\"\n"
      "tags: \"one two\"\nocr: \"seen\"",
      std::string(700, 'a') + " two words");
  put("second", "title: \"Second\"");
  t.clock.set(1'750'000'000'000);
  ASSERT_EQ(answer("trash_item", {{"id", "first"}}), R"("first")");
  t.clock.set(1'750'000'100'000);
  ASSERT_EQ(answer("trash_item", {{"id", "second"}}), R"("second")");
  // The byte \xff occurs in no valid UTF-8 text. This file has to be left out of the list without
  // failing it, so two entries remain.
  write_file(trash() / "broken.md", std::string("---\nkind: note\ntitle: \"\xff\"\n---\n"));

  auto list = call_command(t.app, "list_trash");
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 2u);
  // The latest trashed comes first: second went 100 seconds after first by the test clock.
  EXPECT_EQ((*list)[0]["id"], "second");
  const auto& first = (*list)[1];
  EXPECT_EQ(first["id"], "first");
  EXPECT_EQ(first["domain"], "example.com");
  EXPECT_EQ(first["content"].get<std::string>(), std::string(600, 'a'));
  EXPECT_EQ(first["words"], 3);
  EXPECT_EQ(first["tags"], "one two");
  EXPECT_EQ(first["ocr"], "seen");
  EXPECT_EQ(first["image_path"], (assets() / "p.png").string());
  EXPECT_EQ(first["file_path"], "");
  EXPECT_EQ(first["margins"].dump(), "[]");
  EXPECT_EQ(first["link_status"], "");
}

TEST_F(TrashTest, PurgeKeepsAssetsOthersStillName) {
  for (auto name : {"shared.png", "own.png", "doc.pdf", "trashed-too.png", "unsynced.png"})
    write_file(assets() / name, "bytes");
  put("live", "title: \"Live\"\nimage: \"shared.png\"");
  // Named by files the index has no row for: another trashed item, and an item file that arrived
  // after the last rescan.
  write_file(trash() / "other.md", "---\nkind: note\nimage: \"trashed-too.png\"\n---\n");
  write_item(items(), "fresh", "image: \"unsynced.png\"");

  // The indexed item live names the same picture, so only the trash file goes.
  write_file(trash() / "gone1.md", "---\nkind: image\nimage: \"shared.png\"\n---\n");
  EXPECT_EQ(answer("purge_item", {{"id", "gone1"}}), "null");
  EXPECT_TRUE(fs::exists(assets() / "shared.png"));
  EXPECT_FALSE(fs::exists(trash() / "gone1.md"));

  // Nothing else names these two, so the assets under image and under file both go with the item.
  write_file(trash() / "gone2.md", "---\nkind: pdf\nimage: \"own.png\"\nfile: \"doc.pdf\"\n---\n");
  EXPECT_EQ(answer("purge_item", {{"id", "gone2"}}), "null");
  EXPECT_FALSE(fs::exists(assets() / "own.png"));
  EXPECT_FALSE(fs::exists(assets() / "doc.pdf"));

  write_file(trash() / "gone3.md", "---\nkind: image\nimage: \"trashed-too.png\"\n---\n");
  EXPECT_EQ(answer("purge_item", {{"id", "gone3"}}), "null");
  EXPECT_TRUE(fs::exists(assets() / "trashed-too.png"));

  write_file(trash() / "gone4.md", "---\nkind: image\nimage: \"unsynced.png\"\n---\n");
  EXPECT_EQ(answer("purge_item", {{"id", "gone4"}}), "null");
  EXPECT_TRUE(fs::exists(assets() / "unsynced.png"));

  // An item file changed since the rescan names what the file says, not what its row says.
  write_file(assets() / "was.png", "bytes");
  write_file(assets() / "now.png", "bytes");
  // put() leaves a row that names was.png. The rewrite after it skips resync(), so the file says
  // now.png while the row does not, and a purge that asked only the index would delete now.png.
  put("changed", "image: \"was.png\"");
  write_item(items(), "changed", "image: \"now.png\"\ntitle: \"edited elsewhere\"");
  write_file(trash() / "gone5.md", "---\nkind: image\nimage: \"now.png\"\n---\n");
  EXPECT_EQ(answer("purge_item", {{"id", "gone5"}}), "null");
  EXPECT_TRUE(fs::exists(assets() / "now.png"));
}

TEST_F(TrashTest, EmptyTrash) {
  EXPECT_EQ(answer("empty_trash"), "0");
  write_file(assets() / "both.png", "bytes");
  write_file(assets() / "kept.png", "bytes");
  put("live", "image: \"kept.png\"");
  // a and b share a picture, so each is a reason to keep it while the other is purged; it may go
  // only when both are gone.
  write_file(trash() / "a.md", "---\nkind: image\nimage: \"both.png\"\n---\n");
  write_file(trash() / "b.md", "---\nkind: image\nimage: \"both.png\"\n---\n");
  write_file(trash() / "c.md", "---\nkind: image\nimage: \"kept.png\"\n---\n");
  write_file(trash() / "notes.txt", "not an item");
  // Counts the purged item files only; notes.txt is neither counted nor removed.
  EXPECT_EQ(answer("empty_trash"), "3");
  for (auto& e : fs::directory_iterator(trash())) EXPECT_NE(e.path().extension(), ".md") << e.path();
  EXPECT_TRUE(fs::exists(trash() / "notes.txt"));
  // Named only by files that are all purged now.
  EXPECT_FALSE(fs::exists(assets() / "both.png"));
  EXPECT_TRUE(fs::exists(assets() / "kept.png"));
}

// Lives outside the fixture, so a new test does not reset it: it is set to 0 before each command
// that is measured.
std::atomic<int> folder_syncs{0};
// Only watches: returning 0 lets the file step go ahead as usual.
int count_folder_syncs(FileStep step) {
  if (step == FileStep::sync_folder) ++folder_syncs;
  return 0;
}

// A move between items/ and trash/ or a deletion is on the disk only once its folders are synced;
// without that, a power cut after the answer can bring a trashed item back or lose a restored one.
TEST_F(TrashTest, EachMoveAndDeletionSyncsItsFoldersBeforeTheAnswer) {
  put("a", "title: \"A\"");
  put("b", "title: \"B\"");
  struct Step {
    const char* command;
    json args;
    int folders;  // items/ and trash/ for a move; trash/ and assets/ for a purge
  };
  // The order matters, as each step needs the files where the one before left them. a is trashed a
  // second time so that empty_trash has a file to delete.
  const Step steps[] = {
      {"trash_item", {{"id", "a"}}, 2}, {"restore_item", {{"id", "a"}}, 2}, {"trash_item", {{"id", "b"}}, 2},
      {"purge_item", {{"id", "b"}}, 2}, {"trash_item", {{"id", "a"}}, 2},   {"empty_trash", json::object(), 2},
  };
  for (const Step& step : steps) {
    folder_syncs = 0;
    set_file_fault_hook(count_folder_syncs);
    auto answered = call_command(t.app, step.command, step.args);
    // Cleared before the ASSERT, which leaves the test on failure and would otherwise keep the
    // hook set for the tests that follow.
    set_file_fault_hook(nullptr);
    ASSERT_TRUE(answered) << step.command << ": " << answered.error();
    // A lower bound, since a command may sync more often than it must; the batch test below asks
    // for the exact number.
    EXPECT_GE(folder_syncs.load(), step.folders) << step.command;
  }
  EXPECT_TRUE(fs::is_empty(trash()));
}

// A batch syncs the two folders once, whatever its size: a sync pair per item would hold the
// library's lock for seconds over a large selection.
TEST_F(TrashTest, ABatchSyncsItsFoldersOnceBeforeTheAnswer) {
  for (const char* id : {"a", "b", "c"}) put(id, "title: \"T\"");
  // trash_items has to run first, as it puts the three files where restore_items looks for them.
  for (const char* command : {"trash_items", "restore_items"}) {
    folder_syncs = 0;
    set_file_fault_hook(count_folder_syncs);
    auto answered = call_command(t.app, command, {{"ids", {"a", "b", "c"}}});
    set_file_fault_hook(nullptr);
    ASSERT_TRUE(answered) << command << ": " << answered.error();
    EXPECT_EQ(answered->size(), 3u) << command;
    // One sync for items/ and one for trash/; a pair per item would make 6.
    EXPECT_EQ(folder_syncs.load(), 2) << command;
  }
}

}  // namespace
}  // namespace pebblenook
