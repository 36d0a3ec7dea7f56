/*
 * Checks that the index database is brought in line with the folder of item files. A scan lists
 * files with their time and size, the sync compares these stamps with the stored ones, reads
 * changed files and writes or drops rows in one transaction, and the full-text table has to
 * follow. Tests change files or plant rows, call rescan and compare the returned number of changes
 * with the tables. Opening a TestLibrary syncs too, so files written before open are indexed there
 * and files written after it are left for rescan. Temporary triggers inject failures half way.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <fmt/format.h>

#include "library/index_sync.h"
#include "library/schema.h"
#include "support/library_fixture.h"

namespace pebblenook {
namespace {

using testing::TestLibrary;
using testing::write_item;
namespace fs = std::filesystem;

int64_t count(const Library& lib, const std::string& sql) { return lib.db.query_int(sql).value(); }

std::string text_of(const Library& lib, const std::string& sql) {
  auto stmt = lib.db.prepare(sql).value();
  EXPECT_TRUE(stmt.step().value()) << sql;
  return stmt.column_text(0);
}

// The two steps in their required order: the sync works on a listing taken before it and returns
// how many rows it added, replaced or deleted. A scan error is passed on, and the index is then
// not touched.
Result<int64_t> rescan(Library& lib) {
  auto listing = scan_item_files((fs::path(lib.root) / "items").string());
  if (!listing) return make_error(listing.error());
  return sync_index_with_files(lib, *listing);
}

TEST(IndexSync, AddsChangesAndDeletesByStampInOneSync) {
  TestLibrary t;
  write_item(t.items(), "keep", "title: \"Keep\"", "same");
  write_item(t.items(), "change", "title: \"Old\"", "old words");
  write_item(t.items(), "gone", "title: \"Gone\"", "bye");
  auto lib = t.open();
  ASSERT_EQ(count(lib, "SELECT count(*) FROM items"), 3);
  // Row ids are kept to tell a row left alone from one written anew, which the row count cannot
  // show.
  int64_t keep_rid = count(lib, "SELECT rid FROM items WHERE id = 'keep'");
  int64_t change_rid = count(lib, "SELECT rid FROM items WHERE id = 'change'");

  write_item(t.items(), "change", "title: \"New\"", "brand new words");
  // A set time makes the stamp differ whatever the file system's clock resolution is, and gives an
  // exact value to look for in the row.
  testing::set_mtime_ms(t.items() / "change.md", 1700000000123);
  fs::remove(t.items() / "gone.md");
  write_item(t.items(), "added", "title: \"Added\"", "fresh");

  auto synced = rescan(lib);
  ASSERT_TRUE(synced) << synced.error();
  EXPECT_EQ(*synced, 3);
  EXPECT_EQ(count(lib, "SELECT count(*) FROM items"), 3);
  EXPECT_EQ(count(lib, "SELECT rid FROM items WHERE id = 'keep'"), keep_rid);
  EXPECT_NE(count(lib, "SELECT rid FROM items WHERE id = 'change'"), change_rid);  // re-indexing moves the rid
  EXPECT_EQ(text_of(lib, "SELECT title FROM items WHERE id = 'change'"), "New");
  EXPECT_EQ(count(lib, "SELECT mtime FROM items WHERE id = 'change'"), 1700000000123);
  EXPECT_EQ(count(lib, "SELECT size FROM items WHERE id = 'change'"),
            static_cast<int64_t>(fs::file_size(t.items() / "change.md")));
  // The full-text entries follow the rows.
  EXPECT_EQ(count(lib, "SELECT count(*) FROM items_fts WHERE items_fts MATCH 'bye'"), 0);
  // The former title and body of change both held this word, so a leftover full-text entry would
  // be found.
  EXPECT_EQ(count(lib, "SELECT count(*) FROM items_fts WHERE items_fts MATCH 'old'"), 0);
  EXPECT_EQ(count(lib, "SELECT count(*) FROM items_fts WHERE items_fts MATCH 'brand'"), 1);

  auto again = rescan(lib);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 0);
}

// The sync writes its rows in bulk; they must be the rows index_item writes for the same file.
TEST(IndexSync, SyncedRowEqualsTheRowOfIndexItem) {
  TestLibrary t;
  // Awkward values: quotes and an accented letter in the title, a double space and a tab in the
  // text, a mixed-case host with a query, and ocr set but empty, which differs from ocr not set.
  ItemFile item{.kind = "bookmark",
                .url = "https://www.Example.com/a/?utm_source=x&b=1",
                .title = "T \"q\" é",
                .description = "d",
                .content = "one  two\tthree",
                .note = "n",
                .tags = "a b",
                .image_file = "p.png",
                .image_url = "https://example.com/i.png",
                .video = "https://example.com/v.mp4",
                .colors = {"#aabbcc", "#001122"},
                .status = "unread",
                .progress = 0.25,
                .spaces = {"s1", "s2"},
                .file = "f.pdf",
                .ocr = "",
                .favorite = true,
                .created_at = 1700000000000};
  testing::write_file(t.items() / "synced.md", render_item_markdown(item));
  auto lib = t.open();
  auto stamp = file_stamp((t.items() / "synced.md").string()).value();
  // Both rows start from the same file contents and the same stamp, so a difference can only come
  // from how the row is written.
  const ItemFile read_back = read_item_file(t.root(), "synced").value();
  ASSERT_TRUE(index_item(lib, "direct", read_back, stamp));

  // In descending order synced comes before direct, so the first row is the sync's.
  auto rows = lib.db.prepare("SELECT * FROM items WHERE id IN ('synced', 'direct') ORDER BY id DESC").value();
  ASSERT_TRUE(rows.step().value());
  std::vector<std::pair<int, std::string>> synced;
  // The type is kept beside the text, so that values with the same text but another type, such as
  // 1 as a number and as a string, count as different.
  for (int col = 0; col < rows.column_count(); ++col) synced.emplace_back(rows.column_type(col), rows.column_text(col));
  ASSERT_TRUE(rows.step().value());
  for (int col = 0; col < rows.column_count(); ++col) {
    const std::string name = sqlite3_column_name(rows.raw(), col);
    if (name == "rid" || name == "id") continue;
    EXPECT_EQ(rows.column_type(col), synced[col].first) << name;
    EXPECT_EQ(rows.column_text(col), synced[col].second) << name;
  }
  EXPECT_EQ(count(lib, "SELECT count(*) FROM items_fts WHERE items_fts MATCH 'three'"), 2);
}

// Many changed files are read on worker threads in batches; each row must still get its own file.
TEST(IndexSync, ManyChangedFilesEachGetTheirOwnRow) {
  TestLibrary t;
  // Opened before the files are written, so that the rescan meets all 600 as new.
  auto lib = t.open();
  constexpr int FILES = 600;
  for (int i = 0; i < FILES; ++i)
    write_item(t.items(), "n" + std::to_string(i), "title: \"T" + std::to_string(i) + "\"",
               std::string(static_cast<size_t>(i % 7 + 1), 'w') + " word" + std::to_string(i));
  // n300 is overwritten with bytes that are not UTF-8. It must be skipped with a message and not
  // stop the other 599.
  testing::write_file(t.items() / "n300.md", "---\ntitle: \"\xff\"\n---\n");
  ::testing::internal::CaptureStderr();
  auto synced = rescan(lib);
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(synced) << synced.error();
  EXPECT_EQ(*synced, FILES - 1);
  EXPECT_NE(err.find("skipping " + (t.items() / "n300.md").string() + ": stream did not contain valid UTF-8\n"),
            std::string::npos)
      << err;
  // The title is worked out again from the id: n12 must have T12, so a file read into another's
  // row shows up.
  EXPECT_EQ(count(lib, "SELECT count(*) FROM items WHERE title != 'T' || substr(id, 2)"), 0);
  // The body is rebuilt in SQL the same way. For n10, 10 % 7 + 1 is 4, which gives 'wwww word10'.
  EXPECT_EQ(count(lib,
                  "SELECT count(*) FROM items WHERE content != substr('wwwwwww', 1, CAST(substr(id, 2) AS INTEGER) % 7 "
                  "+ 1) || ' word' || substr(id, 2)"),
            0);
  EXPECT_EQ(count(lib, "SELECT count(*) FROM items WHERE words != 2"), 0);
  EXPECT_EQ(count(lib, "SELECT count(*) FROM items_fts WHERE items_fts MATCH 'word599'"), 1);
}

// A new index takes the rows straight from the files, a batch per statement; an index that holds
// rows stages them first. Both give every file the same row, in the same order of row ids, and a
// failure part way leaves nothing behind.
TEST(IndexSync, FirstSyncWritesTheRowsALaterSyncWrites) {
  TestLibrary t;
  auto lib = t.open();
  constexpr int FILES = 700;  // several batches and a short last one
  for (int i = 0; i < FILES; ++i)
    write_item(t.items(), "n" + std::to_string(i), "title: \"T" + std::to_string(i) + "\"\ntags: [a, b]",
               std::string(static_cast<size_t>(i % 9 + 1), 'w') + " body " + std::to_string(i));
  testing::write_file(t.items() / "n300.md", "---\ntitle: \"\xff\"\n---\n");
  auto listing = scan_item_files(t.items().string());
  ASSERT_TRUE(listing);
  // Rows in row id order, without the id itself: the order must agree between the two ways of
  // syncing, but the numbers may differ.
  auto rows = [&] {
    std::vector<std::string> out;
    auto stmt = lib.db.prepare("SELECT * FROM items WHERE id != 'staged' ORDER BY rid").value();
    while (stmt.step().value()) {
      std::string row;
      for (int col = 1; col < stmt.column_count(); ++col) row += stmt.column_text(col) + "|";  // all but rid
      out.push_back(row);
    }
    return out;
  };
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(lib.db.exec("DELETE FROM items"));
  // The index is empty, so this takes the path for a new one; n300 is not UTF-8, which leaves 699
  // rows.
  ASSERT_EQ(sync_index_with_files(lib, *listing).value(), FILES - 1);  // new index
  const auto fresh = rows();
  ASSERT_TRUE(lib.db.exec("DELETE FROM items"));
  ItemFile staged{.kind = "note", .title = "staged"};
  // One row makes the index count as filled, so the sync below stages its rows. No file belongs to
  // it, so it is deleted: 699 added and 1 deleted make 700.
  ASSERT_TRUE(index_item(lib, "staged", staged, FileStamp{1, 1}));
  ASSERT_EQ(sync_index_with_files(lib, *listing).value(), FILES);  // the staged row goes too
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(fresh.size(), static_cast<size_t>(FILES - 1));
  EXPECT_EQ(rows(), fresh);
  EXPECT_EQ(count(lib, "SELECT count(*) FROM items_fts WHERE items_fts MATCH 'body'"), FILES - 1);

  ASSERT_TRUE(lib.db.exec("DELETE FROM items"));
  // BEFORE INSERT fires for each row, even within one INSERT ... SELECT. The row being inserted is
  // counted first, so the 500th is refused after 499 have gone through.
  ASSERT_TRUE(
      lib.db.exec("CREATE TEMP TABLE seen (n INTEGER);"
                  "CREATE TEMP TRIGGER late_failure BEFORE INSERT ON items BEGIN"
                  "  INSERT INTO seen VALUES (1);"
                  "  SELECT RAISE(ABORT, 'injected failure') WHERE (SELECT count(*) FROM seen) = 500;"
                  "END;"));
  ::testing::internal::CaptureStderr();
  auto failed = sync_index_with_files(lib, *listing);
  ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "injected failure");
  EXPECT_FALSE(lib.db.in_transaction());
  EXPECT_EQ(count(lib, "SELECT count(*) FROM items"), 0);
  EXPECT_EQ(count(lib, "SELECT count(*) FROM items_fts WHERE items_fts MATCH 'body'"), 0);
}

// A first sync writes every row by one statement, as one INSERT ... SELECT of the same rows would:
// the full-text table keeps its pending terms until they fill its buffer, and its segments come out
// the same, byte for byte. A statement per batch would leave a segment per batch. The feed the rows
// come through takes no pointer from SQL text.
TEST(IndexSync, FirstSyncBuildsTheFullTextIndexOneInsertWould) {
  TestLibrary t;
  constexpr int FILES = 1300;  // more files than are read ahead
  for (int i = 0; i < FILES; ++i)
    write_item(t.items(), "n" + std::to_string(i), "title: \"T" + std::to_string(i) + "\"",
               "body " + std::to_string(i % 37) + " word" + std::to_string(i));
  auto lib = t.open();
  ASSERT_EQ(count(lib, "SELECT count(*) FROM items"), FILES);

  auto copy = Db::open((fs::path(t.data()) / "copy.db").string()).value();
  ASSERT_TRUE(copy.exec(ITEMS_SCHEMA));
  ASSERT_TRUE(copy.exec(SIDE_TABLES));
  auto attach = copy.prepare("ATTACH DATABASE ?1 AS synced").value();
  attach.bind(1, sqlite3_db_filename(lib.db.raw(), "main"));
  ASSERT_TRUE(attach.run());
  // The copy hands out its own row ids, as rid is left out. The comparison of whole rows below
  // includes rid, so the sync must have numbered them the same way.
  const std::string columns =
      "id, mtime, size, kind, url, url_key, domain, title, description, content, note, tags, image_url, image_file, "
      "colors, favorite, words, created_at, ocr, ocr_done, status, progress, spaces, file, aspect, video";
  // Full-text segments depend on the order of insertion, hence ORDER BY rid.
  ASSERT_TRUE(copy.exec("BEGIN; INSERT INTO main.items (" + columns + ") SELECT " + columns +
                        " FROM synced.items ORDER BY rid; COMMIT;"));
  for (const char* table : {"items", "items_fts_data", "items_fts_idx", "items_fts_docsize"}) {
    // EXCEPT finds rows missing on one side only, so it is run both ways and the two counts are
    // added; 0 means equal tables.
    const std::string differ = fmt::format(
        "SELECT (SELECT count(*) FROM (SELECT * FROM main.{0} EXCEPT SELECT * FROM synced.{0})) + "
        "(SELECT count(*) FROM (SELECT * FROM synced.{0} EXCEPT SELECT * FROM main.{0}))",
        table);
    EXPECT_EQ(copy.query_int(differ).value(), 0) << table;
  }
  EXPECT_EQ(count(lib, "SELECT count(*) FROM items_fts WHERE items_fts MATCH 'word1299'"), 1);

  // Plain SQL values are not a feed: an integer or a string gives no rows, and leaving out the
  // argument is an error.
  for (const char* misuse : {"SELECT count(*) FROM index_row_feed(1)", "SELECT count(*) FROM index_row_feed('x')"})
    EXPECT_EQ(count(lib, misuse), 0) << misuse;
  EXPECT_FALSE(lib.db.query_int("SELECT count(*) FROM index_row_feed"));
}

TEST(IndexSync, UnchangedStampIsNotReRead) {
  TestLibrary t;
  write_item(t.items(), "a", "title: \"AAAA\"");
  testing::set_mtime_ms(t.items() / "a.md", 1600000000000);
  auto lib = t.open();
  write_item(t.items(), "a", "title: \"BBBB\"");  // same size
  // Time and size are now as the index has them. The old title must stay, which shows that the
  // sync goes by the stamp and does not take in the new text.
  testing::set_mtime_ms(t.items() / "a.md", 1600000000000);
  EXPECT_EQ(rescan(lib).value(), 0);
  EXPECT_EQ(text_of(lib, "SELECT title FROM items WHERE id = 'a'"), "AAAA");
}

// A rescan first checks whether every row still has its file with the same stamp, in shares on
// several threads for a large index. Each change below keeps the number of files, so only the
// rows' ids and stamps can tell; the first, a middle and the last id in the index's order fall in
// different shares.
TEST(IndexSync, EveryChangeIsFoundWhenTheNumberOfFilesStays) {
  TestLibrary t;
  fs::create_directories(t.items());
  constexpr int FILES = 4500;
  // Pads to four digits so that the index's text order is the numeric order: 17 gives n0017, while
  // unpadded n10 would sort before n2. Works for numbers up to 9999, as the padding length must
  // not go below zero.
  auto id_of = [](int i) {
    std::string n = std::to_string(i);
    return "n" + std::string(4 - n.size(), '0') + n;
  };
  for (int i = 0; i < FILES; ++i) write_item(t.items(), id_of(i), "title: \"t\"", "body " + std::to_string(i % 10));
  auto lib = t.open();
  ASSERT_EQ(count(lib, "SELECT count(*) FROM items"), FILES);
  auto stamp = [&](const std::string& id) { return file_stamp((t.items() / (id + ".md")).string()).value(); };

  struct Change {
    const char* what;
    std::function<void()> make;
    // Changes expected from the plan and the sync. A rename counts twice, as the old id goes and
    // the new one comes.
    int64_t rows;
    std::string id, title;  // the row to look at afterwards and its title
  };
  const std::vector<Change> changes = {
      {"the last row's time only",
       [&] {
         // Taken before the write, which sets a new time. 4499 has the body 'body 9' already, so
         // only the title's case and the time change, by 1 ms.
         const FileStamp before = stamp(id_of(FILES - 1));
         write_item(t.items(), id_of(FILES - 1), "title: \"T\"", "body 9");  // same size
         testing::set_mtime_ms(t.items() / (id_of(FILES - 1) + ".md"), before.mtime + 1);
       },
       1, id_of(FILES - 1), "T"},
      {"the first row's size only",
       [&] {
         // The old time is put back after the write, so the longer title shows in the size alone.
         const FileStamp before = stamp(id_of(0));
         write_item(t.items(), id_of(0), "title: \"longer\"", "body 0");
         testing::set_mtime_ms(t.items() / (id_of(0) + ".md"), before.mtime);
       },
       1, id_of(0), "longer"},
      {"a middle file renamed", [&] { fs::rename(t.items() / (id_of(2250) + ".md"), t.items() / "renamed.md"); }, 2,
       "renamed", "t"},
      {"one file gone and another new",
       [&] {
         fs::remove(t.items() / (id_of(17) + ".md"));
         write_item(t.items(), "zzz-new", "title: \"new\"");
       },
       2, "zzz-new", "new"},
  };
  // The plan the window's batched sync starts from must see the same.
  auto planned_rows = [&] {
    auto listing = scan_item_files(t.items().string());
    auto stamps = read_index_stamps(lib);
    EXPECT_TRUE(listing && stamps);
    // The stamps are moved into the plan, so they are read anew on a later call. Files to index
    // and rows without a file are held apart and added up here, to compare with what the sync
    // returns.
    SyncPlan plan = plan_index_sync(std::move(*stamps), *listing);
    return static_cast<int64_t>(plan.changed.size() + plan.unlisted.size());
  };
  EXPECT_EQ(planned_rows(), 0);
  for (const auto& change : changes) {
    change.make();
    EXPECT_EQ(planned_rows(), change.rows) << change.what;
    auto synced = rescan(lib);
    ASSERT_TRUE(synced) << change.what << ": " << synced.error();
    EXPECT_EQ(*synced, change.rows) << change.what;
    EXPECT_EQ(count(lib, "SELECT count(*) FROM items"), FILES) << change.what;
    EXPECT_EQ(text_of(lib, "SELECT title FROM items WHERE id = '" + change.id + "'"), change.title) << change.what;
    EXPECT_EQ(rescan(lib).value(), 0) << change.what;
    EXPECT_EQ(planned_rows(), 0) << change.what;
  }
}

TEST(IndexSync, FailureOnTheThirdChangeRollsBackTheWholeSync) {
  TestLibrary t;
  write_item(t.items(), "old", "title: \"Old\"");
  auto lib = t.open();
  // Four files to add and one row to drop, so that the failure on the third insert has work before
  // and after it.
  for (const char* id : {"n1", "n2", "n3", "n4"}) write_item(t.items(), id, "title: \"x\"");
  fs::remove(t.items() / "old.md");
  // Every insert counts itself; the third one is refused.
  ASSERT_TRUE(
      lib.db.exec("CREATE TEMP TABLE seen (n INTEGER);"
                  "CREATE TEMP TRIGGER third_fails BEFORE INSERT ON items BEGIN"
                  "  INSERT INTO seen VALUES (1);"
                  "  SELECT RAISE(ABORT, 'injected failure') WHERE (SELECT count(*) FROM seen) = 3;"
                  "END;"));
  auto synced = rescan(lib);
  ASSERT_FALSE(synced);
  EXPECT_EQ(synced.error(), "injected failure");
  EXPECT_FALSE(lib.db.in_transaction());
  EXPECT_EQ(count(lib, "SELECT count(*) FROM items"), 1);
  EXPECT_EQ(count(lib, "SELECT count(*) FROM items WHERE id = 'old'"), 1);
  // The full-text rows went back with the items rows: none for the new files, the deleted row's still there.
  EXPECT_EQ(count(lib, "SELECT count(*) FROM items_fts WHERE items_fts MATCH 'x'"), 0);
  EXPECT_EQ(count(lib, "SELECT count(*) FROM items_fts WHERE items_fts MATCH 'old'"), 1);

  ASSERT_TRUE(lib.db.exec("DROP TRIGGER third_fails"));
  // With the trigger gone the same change goes through in full: 4 added and 1 deleted.
  EXPECT_EQ(rescan(lib).value(), 5);
  EXPECT_EQ(count(lib, "SELECT count(*) FROM items"), 4);
  EXPECT_EQ(count(lib, "SELECT count(*) FROM items_fts WHERE items_fts MATCH 'x'"), 4);
  EXPECT_EQ(count(lib, "SELECT count(*) FROM items_fts WHERE items_fts MATCH 'old'"), 0);
}

TEST(IndexSync, FailureWhileDroppingAVanishedRowRollsBackTheNewRowsToo) {
  TestLibrary t;
  write_item(t.items(), "old", "title: \"Old\"");
  auto lib = t.open();
  write_item(t.items(), "new", "title: \"Fresh\"");
  fs::remove(t.items() / "old.md");
  // Refuses the delete of this one row, while the insert of the new one is let through and has to
  // be undone.
  ASSERT_TRUE(
      lib.db.exec("CREATE TEMP TRIGGER no_delete BEFORE DELETE ON items WHEN old.id = 'old' BEGIN"
                  "  SELECT RAISE(ABORT, 'injected failure');"
                  "END;"));
  auto synced = rescan(lib);
  ASSERT_FALSE(synced);
  EXPECT_EQ(synced.error(), "injected failure");
  EXPECT_FALSE(lib.db.in_transaction());
  EXPECT_EQ(count(lib, "SELECT count(*) FROM items WHERE id = 'new'"), 0);
  // The index folds case, so 'fresh' would find the title Fresh if its entry had stayed.
  EXPECT_EQ(count(lib, "SELECT count(*) FROM items_fts WHERE items_fts MATCH 'fresh'"), 0);
  EXPECT_EQ(count(lib, "SELECT count(*) FROM items_fts WHERE items_fts MATCH 'old'"), 1);
}

TEST(ScanItemFiles, TakesOnlyLowerCaseMdWithAStem) {
  TestLibrary t;
  // Just the last .md is taken off, so a.b.md has the id a.b. Upper-case .MD, a longer ending and
  // a name with nothing before .md are left out.
  for (const char* name : {"Note.MD", "note.markdown", ".md", "a.b.md", "plain.md", "x.md.bak", "noext"})
    testing::write_file(t.items() / name, "---\nkind: note\n---\n");
  fs::create_directories(t.items() / "folder.md");
  auto listing = scan_item_files(t.items().string());
  ASSERT_TRUE(listing) << listing.error();
  std::vector<std::string> ids;
  for (const auto& [id, file] : *listing) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"a.b", "plain"}));  // a folder is no item file
  EXPECT_EQ(listing->at("a.b").path, (t.items() / "a.b.md").string());
}

// Large folders are statted by several threads; every file must still come back with its own stamp.
TEST(ScanItemFiles, LargeFolderListsEveryFileWithItsStamp) {
  TestLibrary t;
  fs::create_directories(t.items());
  constexpr int FILES = 5000;
  for (int i = 0; i < FILES; ++i) {
    const fs::path path = t.items() / ("item-" + std::to_string(i) + ".md");
    // The time differs for each file and the size from one to the next, so a stamp given to the
    // wrong file shows. File 100 has 100 % 97 = 3 bytes and the time 1600000000100.
    testing::write_file(path, std::string(static_cast<size_t>(i % 97), 'x'));
    testing::set_mtime_ms(path, 1600000000000 + i);
  }
  auto listing = scan_item_files(t.items().string());
  ASSERT_TRUE(listing) << listing.error();
  ASSERT_EQ(listing->size(), static_cast<size_t>(FILES));
  for (int i = 0; i < FILES; ++i) {
    const std::string id = "item-" + std::to_string(i);
    ASSERT_TRUE(listing->count(id)) << id;
    EXPECT_EQ(listing->at(id).stamp, (FileStamp{1600000000000 + i, i % 97})) << id;
    EXPECT_EQ(listing->at(id).path, (t.items() / (id + ".md")).string());
  }
}

TEST(ScanItemFiles, MissingFolderIsAnError) {
  TestLibrary t;
  auto listing = scan_item_files((t.dir / "nowhere").string());
  ASSERT_FALSE(listing);
  // 2 is ENOENT. A missing folder has to be an error: as an empty listing it would make the sync
  // drop the rows.
  EXPECT_EQ(listing.error(), "No such file or directory (os error 2)");
}

TEST(ScanItemFiles, NameNoCommandCouldAddressIsSkippedAndItsRowDropped) {
  TestLibrary t;
  auto lib = t.open();
  // An index written before such names were refused.
  ASSERT_TRUE(index_item(lib, "Meeting: notes", ItemFile{.kind = "note", .title = "m"}, FileStamp{1, 1}));
  // The file does exist, so the old row must go because of its name and not because its file is
  // gone. Two dots in a row make a name invalid as well.
  write_item(t.items(), "Meeting: notes", "title: \"m\"");
  write_item(t.items(), "a..b", "title: \"m\"");
  write_item(t.items(), "fine", "title: \"f\"");
  ::testing::internal::CaptureStderr();
  auto synced = rescan(lib);
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(synced) << synced.error();
  EXPECT_EQ(*synced, 2);  // fine added, the unreachable row deleted
  EXPECT_NE(err.find("skipping " + (t.items() / "Meeting: notes.md").string() + ": invalid item id 'Meeting: notes'\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("invalid item id 'a..b'"), std::string::npos) << err;
  EXPECT_EQ(count(lib, "SELECT count(*) FROM items"), 1);
}

TEST(IndexSync, TooBigAndUnreadableFilesAreSkippedAndKeepTheirRows) {
  TestLibrary t;
  write_item(t.items(), "big", "title: \"Big\"");
  write_item(t.items(), "bad", "title: \"Bad\"");
  write_item(t.items(), "edge", "title: \"Edge\"");
  auto lib = t.open();
  // 32 MiB is 33554432 bytes; one more is too many.
  fs::resize_file(t.items() / "big.md", 33554433);
  // 0xff and 0xfe occur nowhere in valid UTF-8.
  testing::write_file(t.items() / "bad.md", "---\ntitle: \"\xff\xfe\"\n---\n");
  // Exactly 32 MiB is still read.
  std::string edge = "---\nkind: note\ntitle: \"Edge2\"\n---\n";
  edge.resize(33554432, 'w');
  testing::write_file(t.items() / "edge.md", edge);

  ::testing::internal::CaptureStderr();
  auto synced = rescan(lib);
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(synced) << synced.error();
  EXPECT_EQ(*synced, 1);
  EXPECT_NE(err.find("skipping " + (t.items() / "big.md").string() + ": 33554433 bytes is too big for an item\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("skipping " + (t.items() / "bad.md").string() + ": stream did not contain valid UTF-8\n"),
            std::string::npos)
      << err;
  // A skipped file still exists, so its last good row stays and is not dropped as vanished.
  EXPECT_EQ(text_of(lib, "SELECT title FROM items WHERE id = 'big'"), "Big");
  EXPECT_EQ(text_of(lib, "SELECT title FROM items WHERE id = 'bad'"), "Bad");
  EXPECT_EQ(text_of(lib, "SELECT title FROM items WHERE id = 'edge'"), "Edge2");
  // Tried again at the next sync, since no stamp was stored, but not said again.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(rescan(lib).value(), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // Mended and broken again: news again.
  testing::write_file(t.items() / "bad.md", "---\ntitle: \"Good\"\n---\n");
  // A good read ends the silence about this file, so the same fault is reported afresh below.
  EXPECT_EQ(rescan(lib).value(), 1);
  testing::write_file(t.items() / "bad.md", "---\ntitle: \"\xff\"\n---\n");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(rescan(lib).value(), 0);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("bad.md: stream did not"), std::string::npos);
}

TEST(IndexItem, DerivedColumns) {
  TestLibrary t;
  auto lib = t.open();
  ItemFile item;
  item.kind = "bookmark";
  item.url = "https://www.Example.com/a/";
  // Runs of white space count as one gap and those at the ends as none, which gives 3 words.
  item.content = "  one \t two\n three  ";
  item.colors = {"#ff0000", "#00ff00"};
  item.spaces = {"s1", "s2"};
  ASSERT_TRUE(index_item(lib, "b", item, FileStamp{5, 6}));
  EXPECT_EQ(count(lib, "SELECT words FROM items WHERE id = 'b'"), 3);
  EXPECT_EQ(text_of(lib, "SELECT colors FROM items WHERE id = 'b'"), "#ff0000 #00ff00");
  EXPECT_EQ(text_of(lib, "SELECT spaces FROM items WHERE id = 'b'"), "s1 s2");
  EXPECT_EQ(text_of(lib, "SELECT domain FROM items WHERE id = 'b'"), "example.com");
  EXPECT_FALSE(text_of(lib, "SELECT url_key FROM items WHERE id = 'b'").empty());
  // ocr is not set yet, which reads as not done; the empty string given below is a set value and
  // counts as done.
  EXPECT_EQ(count(lib, "SELECT ocr_done FROM items WHERE id = 'b'"), 0);

  item.ocr = "";
  item.content = "\xe3\x80\x80word\xc2\xa0word";  // ideographic space, no-break space
  ASSERT_TRUE(index_item(lib, "b", item, FileStamp{5, 6}));
  EXPECT_EQ(count(lib, "SELECT ocr_done FROM items WHERE id = 'b'"), 1);
  EXPECT_EQ(count(lib, "SELECT words FROM items WHERE id = 'b'"), 2);
  EXPECT_EQ(count(lib, "SELECT count(*) FROM items"), 1);

  item.url = "not a url";
  ASSERT_TRUE(index_item(lib, "b", item, FileStamp{5, 6}));
  // With NULL on either side || gives NULL, so a lone bar shows that both columns are empty
  // strings.
  EXPECT_EQ(text_of(lib, "SELECT url_key || '|' || domain FROM items WHERE id = 'b'"), "|");
}

TEST(IndexItem, AspectComesFromThePictureHeader) {
  TestLibrary t;
  auto lib = t.open();
  // 1200 x 800 JPEG header: SOI, then a baseline frame header.
  std::string jpeg("\xFF\xD8\xFF\xC0\x00\x11\x08\x03\x20\x04\xB0\x03", 12);
  // In the frame header the height comes before the width: 0x0320 is 800 and 0x04B0 is 1200. The
  // length 12 is passed above because the literal holds a zero byte, at which it would otherwise
  // end.
  jpeg += std::string(20, '\0');
  testing::write_file(fs::path(t.root()) / "assets" / "p.jpg", jpeg);
  ItemFile item{.kind = "image", .image_file = "p.jpg"};
  ASSERT_TRUE(index_item(lib, "i", item, FileStamp{}));
  auto aspect = lib.db.prepare("SELECT aspect FROM items WHERE id = 'i'").value();
  ASSERT_TRUE(aspect.step().value());
  EXPECT_DOUBLE_EQ(aspect.column_double(0), 800.0 / 1200.0);
}

}  // namespace
}  // namespace pebblenook
