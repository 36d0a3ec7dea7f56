// The vectors table against the items: what needs embedding, what only gets its stamp refreshed,
// what is dropped, and the count.
#include <gtest/gtest.h>

#include "ai/model_files.h"
#include "ai/semantic_index.h"
#include "core/sha256.h"
#include "library/index_sync.h"
#include "support/library_fixture.h"

namespace pebblenook::ai {
namespace {

using testing::write_item;

std::vector<std::string> ids(const std::vector<ItemToEmbed>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.id);
  std::sort(out.begin(), out.end());
  return out;
}

void resync(Library& library, const testing::TestLibrary& files) {
  auto listing = scan_item_files(files.items().string());
  ASSERT_TRUE(listing) << listing.error();
  auto synced = sync_index_with_files(library, *listing);
  ASSERT_TRUE(synced) << synced.error();
}

struct Row {
  int64_t hash, mtime, size;
};
std::optional<Row> row_of(const Library& library, const std::string& id) {
  auto stmt = library.db.prepare("SELECT hash, mtime, size FROM vectors WHERE id = ?1");
  stmt->bind(1, id);
  if (!*stmt->step()) return std::nullopt;
  return Row{stmt->column_int(0), stmt->column_int(1), stmt->column_int(2)};
}

TEST(SemanticIndex, TextHashIsTheDigestsFirstEightBytesLittleEndian) {
  auto d = sha256_digest("title: none | text: x");
  uint64_t expected = 0;
  for (int i = 7; i >= 0; --i) expected = (expected << 8) | d[static_cast<size_t>(i)];
  EXPECT_EQ(static_cast<uint64_t>(text_hash("title: none | text: x")), expected);
  EXPECT_EQ(vector_bytes({1.0f, -2.5f}), std::string("\x00\x00\x80\x3f\x00\x00\x20\xc0", 8));
}

TEST(SemanticIndex, SelectsNewAndChangedTextRefreshesTouchedFilesAndDropsWhatNoLongerBelongs) {
  testing::TestLibrary files;
  write_item(files.items(), "a", "title: Apples");
  write_item(files.items(), "b", "title: Bread", "a loaf");
  write_item(files.items(), "empty", "");
  Library library = files.open();

  auto first = select_items_to_embed(library.db);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(ids(*first), (std::vector<std::string>{"a", "b"}));  // the empty text is never embedded
  for (const auto& item : *first) ASSERT_TRUE(store_vector(library.db, item, {1, 0}));
  EXPECT_TRUE(select_items_to_embed(library.db)->empty());
  EXPECT_EQ(*count_embedded_items(library.db), 2);

  // Touched without a change of text: the stamp follows the file, nothing to embed.
  testing::set_mtime_ms(files.items() / "a.md", 1'800'000'000'000);
  // Changed text: embedded again.
  write_item(files.items(), "b", "title: Bread", "a loaf of rye");
  // Text gone: the vector goes too, so the item is no longer found by its old meaning.
  auto old_b = row_of(library, "b");
  resync(library, files);
  int64_t a_mtime = *library.db.query_int("SELECT mtime FROM items WHERE id = 'a'");

  auto second = select_items_to_embed(library.db);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(ids(*second), (std::vector<std::string>{"b"}));
  EXPECT_NE(second->front().hash, old_b->hash);
  EXPECT_EQ(row_of(library, "a")->mtime, a_mtime);

  write_item(files.items(), "b", "");
  resync(library, files);
  EXPECT_TRUE(select_items_to_embed(library.db)->empty());
  EXPECT_FALSE(row_of(library, "b"));
  EXPECT_EQ(*count_embedded_items(library.db), 1);

  // Rows of another model or of an item that is gone are deleted and never counted.
  ASSERT_TRUE(
      library.db.exec("INSERT INTO vectors VALUES ('ghost', 'embeddinggemma-300m-q4', 1, 1, 1, x'00');"
                      "INSERT INTO vectors VALUES ('empty', 'other-model', 1, 1, 1, x'00');"));
  EXPECT_EQ(*count_embedded_items(library.db), 1);
  ASSERT_TRUE(select_items_to_embed(library.db));
  EXPECT_EQ(*library.db.query_int("SELECT count(*) FROM vectors"), 1);
}

// Read a page at a time (as the job reads them, one hold each), every item and vector is seen once,
// whether the last page is full or not.
TEST(SemanticIndex, PagesOfAnySizeReadEveryItemAndVectorOnce) {
  testing::TestLibrary files;
  for (const char* id : {"a", "b", "c", "d", "e"}) write_item(files.items(), id, std::string("title: ") + id);
  Library library = files.open();
  ASSERT_TRUE(library.db.exec("INSERT INTO vectors VALUES ('gone', 'embeddinggemma-300m-q4', 1, 1, 1, x'00')"));
  for (int64_t rows : {1, 2, 5, 6}) {
    SCOPED_TRACE(rows);
    std::vector<std::string> seen;
    int pages = 0;
    for (std::string after;; ++pages) {
      auto page = page_to_embed(library.db, after, rows);
      ASSERT_TRUE(page) << page.error();
      for (const auto& item : page->items) seen.push_back(item.id);
      if (page->last_page) break;
      after = page->last;
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_LE(pages, 5 / rows + 1);
  }
  for (const char* id : {"b", "d"}) ASSERT_TRUE(store_vector(library.db, {id, "text", 1, 1, 1}, {1, 0}));
  for (int64_t rows : {1, 2, 3}) {
    SCOPED_TRACE(rows);
    int64_t kept = 0;
    for (std::string after;;) {
      auto page = vectors_page(library.db, after, false, rows);
      ASSERT_TRUE(page) << page.error();
      kept += page->kept;
      if (page->last_page) break;
      after = page->last;
    }
    EXPECT_EQ(kept, 2);  // the vector of an item that is gone is not counted
  }
}

TEST(SemanticIndex, AColumnOfTheWrongTypeFailsTheSelection) {
  testing::TestLibrary files;
  write_item(files.items(), "a", "title: Apples");
  Library library = files.open();
  ASSERT_TRUE(library.db.exec("UPDATE items SET title = x'41'"));
  auto out = select_items_to_embed(library.db);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "Invalid column type Blob at index: 0, name: title");
}

}  // namespace
}  // namespace pebblenook::ai
