/*
 * Runs imports against a test app and checks the returned counts, the rows and files left in the
 * library, and the change events. Most tests hand a file on disk to import_path. The batching and
 * clock tests call import_entries with a writer of their own wrapped around create_item_file,
 * which lets them fail a chosen write, move the clock or look at the database in mid-import.
 * Entries are committed in batches of IMPORT_BATCH_SIZE, and several expected numbers below follow
 * from that size being 200.
 */
#include "import/import_command.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "app/commands/command_table.h"
#include "core/files.h"
#include "import/import_file.h"
#include "library/db.h"
#include "library/index_sync.h"
#include "library/item_id.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "web/url_key.h"

namespace pebblenook::import {
namespace {

namespace fs = std::filesystem;

// Input files live in a directory of their own, apart from the library, so file_count sees just
// what the import wrote.
struct ImportCommandTest : ::testing::Test {
  testing::TestApp t;
  testing::TempDir outside;

  // The condition is pasted into the SQL as it stands; the default of 1 counts every row. A failed
  // query gives -1, so it cannot pass for an empty index. The state lock is held until the
  // function returns.
  int64_t index_count(const std::string& where = "1") {
    auto locked = t.state.lock();
    auto n = locked->db.query_int("SELECT COUNT(*) FROM items WHERE " + where);
    return n ? *n : -1;
  }
  // Counts whatever lies in the items folder, whatever its extension, so a leftover temporary file
  // would show up too.
  size_t file_count() const {
    return std::distance(fs::directory_iterator(t.root() + "/items"), fs::directory_iterator());
  }
  std::string file(const std::string& name, const std::string& text) {
    testing::write_file(outside / name, text);
    return (outside / name).string();
  }
  // Tests that must step in between two writes call import_entries with their own writer instead.
  Result<ImportCounts> import(const std::string& path) { return import_path(t.app, path, create_item_file); }
};

// Each bookmark gets a different address, so none is skipped as a duplicate and the number of
// entries equals count. The date is in seconds and ends up in the index as 1600000000000
// milliseconds.
std::string bookmark_file(int count, int first = 0) {
  std::string text = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
  for (int i = first; i < first + count; ++i)
    text += "<DT><A HREF=\"https://example.com/page/" + std::to_string(i) + "\" ADD_DATE=\"1600000000\">Page " +
            std::to_string(i) + "</A>\n";
  return text + "</DL>\n";
}

TEST_F(ImportCommandTest, CommandAsksForTheFileAndAnswersTheCounts) {
  CommandTable table;
  register_import_commands(table);
  const std::string path = file("bookmarks.html", bookmark_file(3));

  // The answer has to be queued before the handler runs, since the handler asks for the file while
  // it is running. No answer means the dialog was cancelled: that is a success with a null result,
  // not an error, and announces nothing.
  t.shell.queue_dialog_answer(std::nullopt);
  auto cancelled = table.find("import_file")->handler(t.app, CommandArgs("import_file", nlohmann::json::object()));
  ASSERT_TRUE(cancelled) << cancelled.error();
  EXPECT_TRUE(cancelled->is_null());
  FileDialogRequest asked = t.shell.last_dialog();
  EXPECT_EQ(asked.title, "Import bookmarks or highlights");
  ASSERT_EQ(asked.filters.size(), 1u);
  EXPECT_EQ(asked.filters[0].name, "Bookmarks or highlights");
  EXPECT_EQ(asked.filters[0].extensions, (std::vector<std::string>{"html", "htm", "csv", "txt"}));
  EXPECT_TRUE(t.items_changed().empty());

  t.shell.queue_dialog_answer(path);
  auto first = table.find("import_file")->handler(t.app, CommandArgs("import_file", nlohmann::json::object()));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->dump(), "[3,0,0]");  // saved, already there, tags cut
  EXPECT_EQ(index_count("kind = 'bookmark' AND created_at = 1600000000000"), 3);

  // The same file again: everything is already saved, and the change is still announced.
  t.shell.queue_dialog_answer(path);
  auto second = table.find("import_file")->handler(t.app, CommandArgs("import_file", nlohmann::json::object()));
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->dump(), "[0,3,0]");
  auto events = t.items_changed();
  // Two events for three runs: the cancelled one left none. The synced number counts newly saved
  // items, hence 3 and then 0.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload.dump(), R"({"saved":null,"duplicate":false,"synced":3,"quiet":true})");
  EXPECT_EQ(events[1].payload.dump(), R"({"saved":null,"duplicate":false,"synced":0,"quiet":true})");
  EXPECT_EQ(index_count(), 3);
}

// Each refusal must come before the first write. The cases cover a file one byte over the limit,
// files that yield no usable entry, and paths that cannot be read, for which the system's own
// message is passed on.
TEST_F(ImportCommandTest, RefusalsChangeNothing) {
  const std::string huge = file("huge.html", "");
  fs::resize_file(huge, IMPORT_FILE_LIMIT + 1);  // sparse, and never read
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {huge, IMPORT_TOO_BIG},
      {file("empty.csv", "Title,Tags\nA,b\n"), IMPORT_NOTHING_FOUND},
      {file("scripts.html", "<DL><A HREF=\"javascript:go()\">x</A></DL>"), IMPORT_NOTHING_FOUND},
      {(outside / "missing.html").string(), "No such file or directory (os error 2)"},
      {outside.path().string(), "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    auto answer = import(c.path);
    ASSERT_FALSE(answer) << c.path;
    EXPECT_EQ(answer.error(), c.error) << c.path;
  }
  EXPECT_EQ(index_count(), 0);
  EXPECT_EQ(file_count(), 0u);
  EXPECT_TRUE(t.items_changed().empty());
}

TEST_F(ImportCommandTest, DuplicatesWithinTheFileAndAgainstTheLibrary) {
  // The rows below rely on this address having no key. Entries without a key cannot be compared,
  // so both of them are imported.
  ASSERT_EQ(make_url_key("https://a b/"), "");
  ItemFile saved;
  saved.kind = "bookmark";
  saved.url = "https://example.com/known";
  ASSERT_FALSE(t.add_item(saved).empty());
  auto answer = import(file("links.csv",
                            "url,title,status\n"
                            "https://example.com/new,first,READ\n"
                            "https://EXAMPLE.com/new,same key,read\n"
                            "https://example.com/known,already saved,\n"
                            "https://a b/,no key,\n"
                            "https://a b/,no key again,unread\n"));
  ASSERT_TRUE(answer) << answer.error();
  // New are the first row and the two without a key. Skipped are the row whose host differs only
  // in capitals, which gives the same key, and the address already in the library.
  EXPECT_EQ(answer->imported, 3u);
  EXPECT_EQ(answer->skipped, 2u);
  EXPECT_EQ(index_count("title = 'first' AND status = 'read'"), 1);
  EXPECT_EQ(index_count("title = 'no key again' AND status = 'unread'"), 1);
  EXPECT_EQ(index_count("title = 'same key'"), 0);

  auto quotes = import(file("My Clippings.txt",
                            "Book (Ann)\n- Your Highlight | Added on 1 May 2020\n\nSame text\n==========\n"
                            "Book (Ann)\n- Your Highlight | Added on 2 May 2020\n\nSame text\n==========\n"
                            "Other (Ann)\n- Your Highlight | Added on 3 May 2020\n\nSame text\n==========\n"));
  ASSERT_TRUE(quotes) << quotes.error();
  // For quotes the book counts along with the text, but the date does not: the second clipping
  // repeats the first, while the same words from another book are saved.
  EXPECT_EQ(quotes->imported, 2u);
  EXPECT_EQ(quotes->skipped, 1u);
  EXPECT_EQ(index_count("kind = 'quote' AND tags = 'kindle' AND description = 'Ann'"), 2);
}

TEST_F(ImportCommandTest, InvalidUtf8IsReplacedNotRefused) {
  auto answer = import(file("bad.html", "<DL><A HREF=\"https://e.com/\">caf\xE9 \xFF</A></DL>"));
  ASSERT_TRUE(answer) << answer.error();
  auto locked = t.state.lock();
  auto stmt = locked->db.prepare("SELECT title FROM items");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(*stmt->step());
  // Each bad byte becomes one U+FFFD, the bytes EF BF BD. The byte E9 would open a longer
  // sequence, but the space after it is kept and not swallowed.
  EXPECT_EQ(stmt->column_text(0), "caf\xEF\xBF\xBD \xEF\xBF\xBD");
}

TEST_F(ImportCommandTest, EntriesWithoutATimeAreDatedWhenWritten) {
  const auto entries = parse_import_file("<DL><A HREF=\"https://e.com/1\">a</A><A HREF=\"https://e.com/2\">b</A>");
  t.clock.set(5'000);
  // The item is already dated when the writer gets it, so moving the clock here affects the next
  // one: a keeps 5000 and b gets 6000. One reading of the clock for the whole import would give
  // both 5000.
  auto answer = import_entries(t.app, entries, [&](Library& library, const ItemFile& item, StagedFiles* staged) {
    t.clock.advance(1'000);
    return create_item_file(library, item, staged);
  });
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(index_count("title = 'a' AND created_at = 5000"), 1);
  EXPECT_EQ(index_count("title = 'b' AND created_at = 6000"), 1);
  // A clock set before the epoch is clamped to 0 instead of giving a negative time.
  t.clock.set(-10);
  EXPECT_EQ(item_from_entry(ImportEntry{}, t.clock.now_ms()).created_at, 0);
  EXPECT_EQ(item_from_entry(ImportEntry{}, 0).kind, "bookmark");
  // A status the library does not know is dropped, not refused.
  ImportEntry shouting;
  // A CSV cell saying READ is stored as read, so the lower-casing must happen before this step;
  // here only the exact spelling is accepted.
  shouting.status = "READ";
  EXPECT_EQ(item_from_entry(shouting, 0).status, "");
}

// With batches of 200, a failure at write 450 leaves the two full batches, 400 rows. At 201 the
// first batch stands, and at 200 the first batch is itself undone, leaving 0.
TEST_F(ImportCommandTest, AFailedBatchIsRolledBackAndEarlierBatchesStay) {
  const auto entries = parse_import_file(bookmark_file(450));
  ASSERT_EQ(entries.size(), 450u);
  struct Case {
    int fail_at;  // 1-based write that fails
    int64_t indexed;
  } cases[] = {{450, 400}, {201, 200}, {200, 0}};
  for (const auto& c : cases) {
    // Each case needs an empty library, or rows left by the case before would be skipped as
    // duplicates and shift the count of writes.
    testing::TestApp fresh;
    int writes = 0;
    auto answer = import_entries(
        fresh.app, entries, [&](Library& library, const ItemFile& item, StagedFiles* staged) -> Result<std::string> {
          ++writes;
          // Fails before anything is written, so the failing item leaves no file and fail_at - 1
          // files remain.
          if (writes == c.fail_at) return make_error("disk full");
          return create_item_file(library, item, staged);
        });
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "disk full");
    auto locked = fresh.state.lock();  // released again after the failure
    EXPECT_FALSE(locked->db.in_transaction());
    auto n = locked->db.query_int("SELECT COUNT(*) FROM items");
    EXPECT_EQ(n ? *n : -1, c.indexed) << c.fail_at;
    // The files of the failed batch stay for the next rescan to index.
    EXPECT_EQ(std::distance(fs::directory_iterator(fresh.root() + "/items"), fs::directory_iterator()), c.fail_at - 1);
    // No change is announced on failure, even when earlier batches were kept.
    EXPECT_TRUE(fresh.items_changed().empty());
  }
}

TEST_F(ImportCommandTest, EachBatchIsCommittedBeforeTheNext) {
  const auto entries = parse_import_file(bookmark_file(450));
  std::vector<int64_t> indexed_at_batch_start;
  int writes = 0;
  auto answer = import_entries(
      t.app, entries, [&](Library& library, const ItemFile& item, StagedFiles* staged) -> Result<std::string> {
        // The counter is still zero-based here, so this fires ahead of items 1, 201 and 401. It
        // lines up with the batches because every address is different and no entry is skipped.
        if (writes++ % IMPORT_BATCH_SIZE == 0) {
          // Rows of earlier batches are committed: a second connection sees them.
          auto other = Db::open(sqlite3_db_filename(library.db.raw(), "main"));
          auto n = other ? other->query_int("SELECT COUNT(*) FROM items") : Result<int64_t>(make_error("open"));
          indexed_at_batch_start.push_back(n ? *n : -1);
        }
        return create_item_file(library, item, staged);
      });
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->imported, 450u);
  EXPECT_EQ(indexed_at_batch_start, (std::vector<int64_t>{0, 200, 400}));
  // Batches are committed separately but announced together, in one event with the total.
  ASSERT_EQ(t.items_changed().size(), 1u);
  EXPECT_EQ(t.items_changed()[0].payload["synced"], 450);
}

std::atomic<int> syncs{0};
// Returning 0 lets the file step go ahead, so the hook counts without disturbing the import.
int count_syncs(FileStep step) {
  if (step == FileStep::sync) ++syncs;
  return 0;
}

// Same titles throughout, so every batch has to number its ids past names only staged so far.
TEST_F(ImportCommandTest, EachBatchSyncsOnceAndIndexesTheStampsItsFilesKeep) {
  std::string text = "<DL>\n";
  for (int i = 0; i < 450; ++i) text += "<DT><A HREF=\"https://e.com/" + std::to_string(i) + "\">Same</A>\n";
  syncs = 0;
  set_file_fault_hook(count_syncs);
  auto answer = import(file("same.html", text + "</DL>\n"));
  // Taken off before the first ASSERT, which could leave the test early and keep the hook set for
  // the tests after it.
  set_file_fault_hook(nullptr);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->imported, 450u);
  // 450 entries make batches of 200, 200 and 50, with one sync for each batch instead of one for
  // each file.
  EXPECT_EQ(syncs, 3);
  EXPECT_EQ(file_count(), 450u);
  EXPECT_EQ(index_count(), 450);
  // Any other extension would be a staged file that never got its final name.
  for (const auto& entry : fs::directory_iterator(t.root() + "/items"))
    EXPECT_EQ(entry.path().extension(), ".md") << entry.path();
  // A rescan finds every row's stamp matching its file: nothing to re-read.
  auto listing = scan_item_files(t.root() + "/items");
  ASSERT_TRUE(listing) << listing.error();
  auto locked = t.state.lock();
  auto changed = sync_index_with_files(locked.library(), *listing);
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ(*changed, 0);
}

}  // namespace
}  // namespace pebblenook::import
