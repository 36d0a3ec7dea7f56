/*
 * Checks how rows of the index become item records and JSON, and how bookmarks are looked up by
 * address. Tests put items straight into the index with index_item, without writing item files,
 * and read them back with load_item or load_item_full. Margins and link status sit in tables of
 * their own, so tests fill those separately and expect the loader to join them in. Several tests
 * write odd values with plain SQL to reach states that indexing an item would not readily give.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "library/index_sync.h"
#include "library/item.h"
#include "support/library_fixture.h"

namespace pebblenook {
namespace {

using testing::TestLibrary;
namespace fs = std::filesystem;

class ItemRecord : public ::testing::Test {
 protected:
  // Declared before lib because members are initialized in order and lib is opened from it; on
  // destruction the library goes first.
  TestLibrary t;
  Library lib = t.open();

  // The stamp is a made-up value, as there is no file on disk for it to match.
  void index(const std::string& id, const ItemFile& item) { ASSERT_TRUE(index_item(lib, id, item, FileStamp{1, 2})); }
  // Margins are keyed by image file name, not item id. Replacing the row lets one test run many
  // values against the same image.
  void set_margins(const std::string& image_file, const std::string& m) {
    auto stmt = lib.db.prepare("INSERT OR REPLACE INTO margins VALUES (?1, ?2)").value();
    stmt.bind(1, image_file).bind(2, m);
    ASSERT_TRUE(stmt.run());
  }
};

TEST_F(ItemRecord, JsonKeysInFieldOrder) {
  index("a", ItemFile{.kind = "note", .title = "T"});
  auto item = load_item(lib, "a");
  ASSERT_TRUE(item) << item.error();
  // ordered_json keeps the keys as they appear in the text; the plain json type would sort them
  // and hide a wrong order.
  auto json = nlohmann::ordered_json::parse(serialize_item(*item));
  std::vector<std::string> keys;
  for (auto& [k, v] : json.items()) keys.push_back(k);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id",          "kind",       "url",     "domain",    "title",  "description",
                                      "content",     "note",       "tags",    "image_url", "video",  "image_path",
                                      "colors",      "aspect",     "margins", "favorite",  "words",  "ocr",
                                      "link_status", "created_at", "status",  "progress",  "spaces", "file_path"}));
  EXPECT_EQ(json["margins"], nlohmann::ordered_json::array());
  EXPECT_EQ(json["image_path"], "");
  EXPECT_EQ(json["file_path"], "");
}

TEST(ItemJson, FloatsInShortestRoundTripSpelling) {
  Item item;
  item.aspect = 2.0 / 3.0;
  item.progress = 0.1;
  // Widened to double, 0.05f would print as 0.05000000074505806.
  item.margins = {0.05f, 0.0f, 0.1f, 0.2f};
  std::string text = serialize_item(item);
  EXPECT_NE(text.find("\"aspect\":0.6666666666666666,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"progress\":0.1,"), std::string::npos) << text;
  // 32-bit margins keep their own short spelling, not the widened double's digits.
  EXPECT_NE(text.find("\"margins\":[0.05,0.0,0.1,0.2]"), std::string::npos) << text;
  // JSON has no spelling for infinity, so the value becomes null and the text stays parseable.
  item.aspect = std::numeric_limits<double>::infinity();
  EXPECT_NE(serialize_item(item).find("\"aspect\":null"), std::string::npos);
}

TEST_F(ItemRecord, MarginsAreFourSmallFractionsOrNothing) {
  // A word that is no number is skipped, so "0.1 x 0.1 0 0.1" still yields four values. Too few
  // values, a NaN or one fraction that is too large drops the whole set: 0.2 is accepted and 0.3
  // is not. Four zeros count as no margins.
  struct Case {
    const char* stored;
    std::vector<float> expected;
  } cases[] = {
      {"0 0 0 0", {}},
      {"0.05 0 0.05 0", {0.05f, 0.0f, 0.05f, 0.0f}},
      {"0.3 0 0 0", {}},
      {"0.1 x 0.1 0 0.1", {0.1f, 0.1f, 0.0f, 0.1f}},
      {"0.2  0\t0 0", {0.2f, 0.0f, 0.0f, 0.0f}},
      {"NaN 0.1 0.1 0.1", {}},
      {"0.1 0.1 0.1", {}},
      {"", {}},
  };
  index("p", ItemFile{.kind = "image", .image_file = "p.png"});
  for (const auto& c : cases) {
    set_margins("p.png", c.stored);
    auto item = load_item(lib, "p");
    ASSERT_TRUE(item) << item.error();
    EXPECT_EQ(item->margins, c.expected) << c.stored;
  }
}

TEST_F(ItemRecord, DerivedPathsListsAndLinkStatus) {
  ItemFile b{.kind = "bookmark", .url = "https://example.com/page", .image_file = "my picture.png"};
  b.colors = {"#ff0000", "#00ff00"};
  b.spaces = {"s1", "s2"};
  b.file = "doc.pdf";
  index("b", b);
  // Shares its address with the bookmark, and so its url_key, which makes the kind the one thing
  // that can keep the broken status off it.
  index("q", ItemFile{.kind = "quote", .url = "https://example.com/page"});
  // The key is read from the row rather than spelled out, so the test doesn't depend on how an
  // address is turned into a key.
  auto key = lib.db.prepare("SELECT url_key FROM items WHERE id = 'b'").value();
  ASSERT_TRUE(key.step().value());
  auto ins = lib.db.prepare("INSERT INTO link_status VALUES (?1, 'broken', 1)").value();
  ins.bind(1, key.column_text(0));
  ASSERT_TRUE(ins.run());

  auto item = load_item(lib, "b").value();
  EXPECT_EQ(item.image_path, (fs::path(t.root()) / "assets" / "my picture.png").string());
  EXPECT_EQ(item.file_path, (fs::path(t.root()) / "assets" / "doc.pdf").string());
  EXPECT_EQ(item.colors, (std::vector<std::string>{"#ff0000", "#00ff00"}));
  EXPECT_EQ(item.spaces, (std::vector<std::string>{"s1", "s2"}));
  EXPECT_EQ(item.link_status, "broken");
  EXPECT_EQ(load_item(lib, "q")->link_status, "");  // only bookmarks carry a link status
}

TEST_F(ItemRecord, ColorsWithDoubleSpacesHaveNoEmptyEntry) {
  index("c", ItemFile{.kind = "note"});
  // Set directly in the column to get a double space and a trailing one, each of which would give
  // an empty entry if the text were split at every space.
  ASSERT_TRUE(lib.db.exec("UPDATE items SET colors = '#ff0000  #00ff00 ' WHERE id = 'c'"));
  EXPECT_EQ(load_item(lib, "c")->colors, (std::vector<std::string>{"#ff0000", "#00ff00"}));
}

TEST_F(ItemRecord, LoadItemCutsTheBodyAndLoadItemFullDoesNot) {
  std::string body;
  // The 10000 characters take 15000 bytes. The cut falls at 600 characters, which is 900 bytes; a
  // cut at 600 bytes would keep just 400 characters.
  for (int i = 0; i < 10000; ++i) body += (i % 2 ? "\xc3\xa9" : "a");  // characters, not bytes
  index("long", ItemFile{.kind = "note", .content = body});
  auto cut = load_item(lib, "long").value();
  auto full = load_item_full(lib, "long").value();
  EXPECT_EQ(cut.content, body.substr(0, 900));  // 300 one-byte + 300 two-byte characters
  EXPECT_EQ(full.content, body);
  // The body has no white space, so it counts as one word however long it is.
  EXPECT_EQ(full.words, 1);
  auto missing = load_item(lib, "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Query returned no rows");
}

TEST_F(ItemRecord, RowWithoutContentOrWithWrongTypeIsAnError) {
  index("a", ItemFile{.kind = "note"});
  // ITEM_COLUMNS alone leaves out the content that item_from_row also needs, so the row must be
  // refused and not loaded with an empty body.
  auto no_content = lib.db.prepare(std::string("SELECT ") + ITEM_COLUMNS + " FROM items").value();
  ASSERT_TRUE(no_content.step().value());
  EXPECT_FALSE(item_from_row(lib, no_content));
  // SQLite stores a blob as a blob even in a text column, so this gives the title a wrong type.
  // The error has to name the column.
  ASSERT_TRUE(lib.db.exec("UPDATE items SET title = x'41'"));
  auto wrong = load_item(lib, "a");
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().find("title"), std::string::npos) << wrong.error();
}

TEST_F(ItemRecord, FindBookmarkByUrlKey) {
  // The quote is indexed first and alone, to show that a matching address is not enough. Asking
  // for kind "quote" below finds nothing either, although this one exists.
  index("q", ItemFile{.kind = "quote", .url = "https://example.com/a"});
  EXPECT_EQ(find_bookmark_by_url_key(lib, "bookmark", "https://example.com/a").value(), std::nullopt);
  index("b", ItemFile{.kind = "bookmark", .url = "https://example.com/a"});
  EXPECT_EQ(find_bookmark_by_url_key(lib, "bookmark", "https://example.com/a").value(), "b");
  EXPECT_EQ(find_bookmark_by_url_key(lib, "quote", "https://example.com/a").value(), std::nullopt);
  // An address that yields no usable key is an empty answer, not an error.
  EXPECT_EQ(find_bookmark_by_url_key(lib, "bookmark", "not a url").value(), std::nullopt);
}

TEST_F(ItemRecord, ItemImagePathMapsRowsInOrder) {
  // The times run against the order of insertion, so b comes first only if the statement's own
  // order is kept.
  index("a", ItemFile{.kind = "image", .image_file = "a.png", .created_at = 2});
  index("b", ItemFile{.kind = "image", .image_file = "b.png", .created_at = 1});
  auto rows = lib.db.prepare("SELECT id, image_file FROM items ORDER BY created_at").value();
  auto pairs = item_image_path(lib, rows);
  ASSERT_TRUE(pairs) << pairs.error();
  ASSERT_EQ(pairs->size(), 2u);
  EXPECT_EQ((*pairs)[0].first, "b");
  EXPECT_EQ((*pairs)[0].second, (fs::path(t.root()) / "assets" / "b.png").string());
  // The second column is an integer here where a file name is expected, so the mapping must fail
  // rather than build a path from it.
  auto bad = lib.db.prepare("SELECT id, favorite FROM items").value();
  EXPECT_FALSE(item_image_path(lib, bad));
}

}  // namespace
}  // namespace pebblenook
