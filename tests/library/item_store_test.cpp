/*
 * Saves items into a library opened in a temporary directory, then compares three things: the
 * Markdown file on disk, its row in the SQLite index and the file's stamp. The fixture opens a
 * fresh library for each test, and the helpers read rows back as plain strings. Some tests slip an
 * outside write into the middle of a read or a save through global hooks, then rescan the folder
 * to see which text the index ends up with. Others cover refused ids, links, file modes and failed
 * writes. The last two open a library over prepared folders to see which temporary files the
 * clean-up takes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <utility>

#include "core/files.h"
#include "library/index_sync.h"
#include "library/item_store.h"
#include "library/library.h"
#include "library/trash.h"
#include "markdown/item_file.h"
#include "markdown/stamped_read.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace pebblenook {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

class StoreItemFile : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_library((dir / "library").string(), (dir / "data").string());
    ASSERT_TRUE(opened) << opened.error();
    library.emplace(std::move(*opened));
  }

  // tags, created_at, mtime, size of the row; "" when there is none.
  std::string row(const std::string& id) {
    // The title comes last in the joined string, so callers can cut it out by taking what follows
    // the last '|'.
    auto stmt = library->db.prepare("SELECT tags, created_at, mtime, size, title FROM items WHERE id = ?1");
    EXPECT_TRUE(stmt) << stmt.error();
    stmt->bind(1, id);
    if (!*stmt->step()) return "";
    return stmt->column_text(0) + "|" + std::to_string(stmt->column_int(1)) + "|" +
           std::to_string(stmt->column_int(2)) + "|" + std::to_string(stmt->column_int(3)) + "|" + stmt->column_text(4);
  }

  int64_t row_count() { return *library->db.query_int("SELECT count(*) FROM items"); }

  TempDir dir;
  std::optional<Library> library;
};

// Tags and time are picked so that the record differs from what its file yields: the repeated tag
// folds to "work ideas", and 1709647629500 loses its half second and comes back as 1709647629000.
// A row built from the caller's record would show the difference.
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
  // The stamp is taken from the finished file, so the row has to carry the modification time and
  // size of what is really on disk; a stale pair would make the file look changed.
  const FileStamp stamp = *file_stamp(path.string());
  EXPECT_EQ(row("n1"),
            "work ideas|1709647629000|" + std::to_string(stamp.mtime) + "|" + std::to_string(stamp.size) + "|First");
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));

  ItemFile changed = sample();
  changed.title = "Second";
  ASSERT_TRUE(store_item_file(*library, "n1", changed));
  // A second save under the same id replaces the row instead of adding one.
  EXPECT_EQ(row_count(), 1);
  EXPECT_EQ(row("n1").substr(row("n1").rfind('|') + 1), "Second");
  EXPECT_EQ(read_item_file(library->root, "n1")->title, "Second");
}

// Another program's save of n1 that lands while the program reads or writes the file: a longer
// text, so its stamp differs from the one before it in size whatever the clock says.
std::string outside_path;
// The path doubles as the arming switch. It is emptied before the write, so one arming gives one
// write however often a hook fires, and tests read an empty path afterwards as proof that the hook
// ran.
void write_outside_text() {
  if (outside_path.empty()) return;
  const std::string path = std::exchange(outside_path, std::string());
  write_file(path, "---\nkind: note\ntitle: Written by another program\n---\nbody\n");
}
// The comparison is on the exact string, so the armed path must be spelled the way the reader
// spells it: root + "/items/n1.md".
void write_outside_after_read(const std::string& path) {
  if (path == outside_path) write_outside_text();
}
// The folder sync comes after the rename, so the outside text lands on the new file and not on the
// one being replaced. Returning 0 injects no fault, and the save carries on.
int write_outside_after_rename(FileStep step) {
  if (step == FileStep::sync_folder) write_outside_text();
  return 0;
}

// The hooks and outside_path are globals that outlive a test. Resetting them in the destructor
// also covers a test that stops early at a failed assertion.
struct OutsideWrites : StoreItemFile {
  ~OutsideWrites() override {
    set_item_read_hook(nullptr);
    set_file_fault_hook(nullptr);
    outside_path.clear();
  }
  std::string title_after_rescan(const std::string& id) {
    auto listing = scan_item_files(library->root + "/items");
    EXPECT_TRUE(listing) << listing.error();
    auto synced = sync_index_with_files(*library, *listing);
    EXPECT_TRUE(synced) << synced.error();
    // If the row is missing, r is empty and rfind gives npos; npos + 1 wraps to 0, so the result
    // is "" and not an exception.
    const std::string r = row(id);
    return r.substr(r.rfind('|') + 1);
  }
};

// A write between the program's read of an item file and its look at the file's stamp would leave
// the old text in the index under the new stamp, and no later rescan would read the file again.
TEST_F(OutsideWrites, AWriteDuringTheReadIsReadByTheNextRescan) {
  const std::string path = library->root + "/items/n1.md";
  testing::FakeClock clock;
  struct Case {
    const char* name;
    std::function<Status()> prepare;  // before the outside write is armed
    std::function<Status()> read;     // reads the file and indexes it
  };
  // Filled by the second case's prepare and used by its read, both through a reference capture, so
  // the two must run in that order.
  std::string trashed;
  const Case cases[] = {
      {"reindex after a refused edit", [] { return Status{}; }, [&] { return reindex_item_file(*library, "n1"); }},
      {"restore from the trash",
       [&]() -> Status {
         auto name = trash_item_files(*library, "n1", clock);
         if (!name) return make_error(name.error());
         trashed = *name;
         return {};
       },
       [&]() -> Status {
         auto restored = restore_item_from_trash(*library, trashed, clock);
         if (!restored) return make_error(restored.error());
         return {};
       }},
  };
  // The hook can stay installed for the whole loop because it does nothing while outside_path is
  // empty, as it is during the store and prepare steps.
  set_item_read_hook(write_outside_after_read);
  for (const auto& c : cases) {
    ASSERT_TRUE(store_item_file(*library, "n1", sample())) << c.name;
    ASSERT_TRUE(c.prepare()) << c.name;
    // Armed after prepare, so that a read made while trashing the item can't use up the single
    // write.
    outside_path = path;
    auto read = c.read();
    ASSERT_TRUE(read) << c.name << ": " << read.error();
    EXPECT_TRUE(outside_path.empty()) << c.name << ": the file was not read";
    EXPECT_EQ(title_after_rescan("n1"), "Written by another program") << c.name;
  }
}

// The same for the program's own save: a write right after its rename is the file's text now.
TEST_F(OutsideWrites, AWriteRightAfterTheSaveIsWhatTheIndexHolds) {
  ASSERT_TRUE(store_item_file(*library, "n1", sample()));
  // Installed after the first save, so the file already exists and the save under test is a
  // rewrite.
  set_file_fault_hook(write_outside_after_rename);
  outside_path = library->root + "/items/n1.md";
  ItemFile changed = sample();
  changed.title = "Second";
  ASSERT_TRUE(store_item_file(*library, "n1", changed));
  EXPECT_TRUE(outside_path.empty());
  EXPECT_EQ(title_after_rescan("n1"), "Written by another program");
}

TEST_F(StoreItemFile, RefusesUnusableIdsBeforeTouchingAnything) {
  // "../escape" would resolve to library/escape.md, which is why that path is checked below.
  // "a..b" has no separator and is refused all the same.
  for (const char* id : {"../escape", "a/b", "a..b", "", "."}) {
    const Status stored = store_item_file(*library, id, sample());
    ASSERT_FALSE(stored) << id;
    EXPECT_EQ(stored.error(), std::string("invalid item id '") + id + "'");
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir / "library" / "items"));
  EXPECT_FALSE(std::filesystem::exists(dir / "library" / "escape.md"));
  EXPECT_EQ(row_count(), 0);
}

TEST_F(StoreItemFile, AFailedWriteLeavesTheIndexAlone) {
  // With a plain file where the folder should be, opening anything beneath it fails with ENOTDIR,
  // which is 20 on Linux. The row must not be written when the file could not be.
  std::filesystem::remove_all(dir / "library" / "items");
  write_file(dir / "library" / "items", "a file in the way");
  const Status stored = store_item_file(*library, "n1", sample());
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error(), "Not a directory (os error 20)");
  EXPECT_EQ(row_count(), 0);
}

// The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits:
// 0100600 becomes 0600.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST_F(StoreItemFile, ARewriteKeepsTheFilesMode) {
  const auto path = dir / "library" / "items" / "n1.md";
  ASSERT_TRUE(store_item_file(*library, "n1", sample()));
  // A rewrite puts a new file in place of the old one, so the mode has to be carried over. 0664 is
  // a telling case: a common umask of 022 would cut it to 0644.
  for (mode_t mode : {0600, 0640, 0664}) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    ASSERT_TRUE(store_item_file(*library, "n1", sample()));
    EXPECT_EQ(mode_of(path), mode);
  }
}

TEST_F(StoreItemFile, ALinkIsWrittenThroughToItsTargetAndStaysALink) {
  namespace fs = std::filesystem;
  const auto notes = dir / "library" / "notes";
  fs::create_directories(notes);
  write_file(notes / "n1.md", "---\nkind: note\n---\nold\n");
  ::chmod((notes / "n1.md").c_str(), 0600);
  const auto link = dir / "library" / "items" / "n1.md";
  // A relative link is resolved from the folder that holds it, so this leads to
  // library/notes/n1.md, still inside the library.
  fs::create_symlink("../notes/n1.md", link);

  ASSERT_TRUE(store_item_file(*library, "n1", sample()));
  // Renaming a temporary file onto the link's own path would replace the link with a regular file
  // and leave the old text in notes/.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), "../notes/n1.md");
  EXPECT_EQ(read_file(notes / "n1.md"), render_item_markdown(sample()));
  EXPECT_EQ(mode_of(notes / "n1.md"), 0600u);
  EXPECT_FALSE(fs::exists(notes / "n1.md.tmp"));
  EXPECT_EQ(read_item_file(library->root, "n1")->title, "First");
}

TEST_F(StoreItemFile, RefusesALinkLeadingOutOfTheLibraryOrToSomethingNotAFile) {
  namespace fs = std::filesystem;
  write_file(dir / "outside.md", "someone else's");
  fs::create_symlink(dir / "outside.md", dir / "library" / "items" / "out.md");
  fs::create_symlink("/dev/null", dir / "library" / "items" / "null.md");
  // The FIFO lies inside the library, so the check on location lets it through and the check on
  // file type has to refuse it. Opening a FIFO for writing would normally block until a reader
  // came. /dev/null fails both checks and gets the location error.
  ASSERT_EQ(::mkfifo((dir / "library" / "fifo").c_str(), 0644), 0);
  fs::create_symlink("../fifo", dir / "library" / "items" / "fifo.md");
  struct Case {
    const char* id;
    const char* error;
  } cases[] = {{"out", "a link that leads out of the library"},
               {"null", "a link that leads out of the library"},
               {"fifo", "not a regular file"}};
  for (const auto& c : cases) {
    const Status stored = store_item_file(*library, c.id, sample());
    ASSERT_FALSE(stored) << c.id;
    EXPECT_EQ(stored.error(), c.error);
    EXPECT_TRUE(fs::is_symlink(dir / "library" / "items" / (std::string(c.id) + ".md")));
  }
  EXPECT_EQ(read_file(dir / "outside.md"), "someone else's");
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(fs::is_fifo(dir / "library" / "fifo"));
  EXPECT_EQ(row_count(), 0);
}

TEST(OpenLibrary, TemporaryFilesLeftByACrashAreRemovedAndOnlyThose) {
  namespace fs = std::filesystem;
  // No fixture here: the leftovers must be in place before the library is opened, since opening is
  // what removes them.
  TempDir dir;
  const auto library = dir / "library";
  fs::create_directories(library / "items");
  fs::create_directories(library / "trash");
  // In items/ and trash/ the ending .md.tmp decides, so items/notes.tmp stays. At the root the
  // whole name has to match, so my-spaces.json.tmp stays although it ends in spaces.json.tmp.
  struct Case {
    const char* path;
    bool removed;
  } cases[] = {
      {"items/a.md.tmp", true},
      {"items/.new-0123456789abcdef.md.tmp", true},
      {"trash/b.md.tmp", true},
      {"spaces.json.tmp", true},
      {"rules.json.tmp", true},
      {"items/notes.tmp", false},
      {"items/a.md", false},
      {"spaces.json", false},
      {"my-spaces.json.tmp", false},
      {"notes.md.tmp", false},  // only items/ and trash/ hold item files
      {"assets/picture.md.tmp", false},
  };
  for (const auto& c : cases) {
    fs::create_directories((library / c.path).parent_path());
    write_file(library / c.path, "written");
  }
  fs::create_directories(library / "items" / "folder.md.tmp");  // a folder is never a leftover
  ASSERT_TRUE(open_library(library.string(), (dir / "data").string()));
  for (const auto& c : cases) EXPECT_EQ(fs::exists(library / c.path), !c.removed) << c.path;
  EXPECT_TRUE(fs::is_directory(library / "items" / "folder.md.tmp"));
}

// A clean-up that runs while a writer of this process is between creating its temporary file and
// renaming it (a switch to the open folder, say) passes that file by.
TEST(OpenLibrary, TheCleanUpPassesByATemporaryFileBeingWritten) {
  namespace fs = std::filesystem;
  TempDir dir;
  const auto library = dir / "library";
  fs::create_directories(library / "items");
  const auto under_way = library / "items" / "a.md.tmp";
  write_file(under_way, "half written by a live writer");
  // The claim lives until the end of the test and so covers the opening below. The same name
  // without a claim, items/a.md.tmp, is removed in the test above.
  TemporaryFileClaim claim(under_way.string());
  ASSERT_TRUE(open_library(library.string(), (dir / "data").string()));
  EXPECT_TRUE(fs::exists(under_way));
}

}  // namespace
}  // namespace pebblenook
