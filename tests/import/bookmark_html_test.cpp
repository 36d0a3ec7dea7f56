#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "import/import_file.h"
#include "support/hang_guard.h"

namespace pebblenook::import {
namespace {

const char* const kBom = "\xEF\xBB\xBF";

ImportEntry only_entry(const std::string& text) {
  auto entries = parse_import_file(text);
  EXPECT_EQ(entries.size(), 1u) << text;
  return entries.empty() ? ImportEntry{} : entries.front();
}

TEST(ParseImportFile, BookmarkUnderGenericFolderHasOnlyItsOwnTags) {
  auto entry = only_entry(
      std::string(kBom) + kBom +
      "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n<DT><H3 ADD_DATE=\"1\">Bookmarks bar</H3>\n<DL><p>\n"
      "<DT><A HREF=\"https://example.com/a\" ADD_DATE=\"86400\" TAGS=\"x,y\">A &amp; B</A>\n</DL><p>\n</DL>\n");
  EXPECT_EQ(entry.url, "https://example.com/a");
  EXPECT_EQ(entry.title, "A & B");
  EXPECT_EQ(entry.created, 86'400'000);
  EXPECT_EQ(entry.tags, "x y");
  EXPECT_EQ(entry.kind, "");
  EXPECT_EQ(entry.note, "");
}

TEST(ParseImportFile, OnlyTheInnermostNamedFolderBecomesATag) {
  const std::string bookmark = "<DT><A HREF=\"https://example.com/\" TAGS=\"x,y\">t</A>\n";
  struct Case {
    std::string file;
    const char* tags;
  } cases[] = {
      {"<DL><DT><H3>Research</H3><DL><DT><H3>Work Stuff</H3><DL>" + bookmark + "</DL></DL></DL>", "x y work-stuff"},
      {"<DL><DT><H3>Favorites</H3><DL>" + bookmark + "</DL></DL>", "x y favorites"},
      {"<DL><DT><H3>Favorites Bar</H3><DL>" + bookmark + "</DL></DL>", "x y"},
      // a generic folder is passed over for the named one outside it
      {"<DL><DT><H3>Read Later</H3><DL><DT><H3>Other bookmarks</H3><DL>" + bookmark + "</DL></DL></DL>",
       "x y read-later"},
      // after its list closes, the folder no longer applies
      {"<DL><DT><H3>Gone</H3><DL></DL>" + bookmark + "</DL>", "x y"},
      // a stray closing list is ignored
      {"</DL></DL><DL><DT><H3>Kept</H3><DL>" + bookmark + "</DL></DL>", "x y kept"},
  };
  for (const auto& c : cases) EXPECT_EQ(only_entry(c.file).tags, c.tags) << c.file;
}

TEST(ParseImportFile, AddDateReadings) {
  struct Case {
    const char* attribute;
    std::optional<int64_t> created;
  } cases[] = {
      {"ADD_DATE=\"86400\"", 86'400'000},
      {"ADD_DATE=\"100000000001\"", 100'000'000'001},
      {"ADD_DATE=\"100000000000\"", 100'000'000'000'000},
      {"ADD_DATE=\"-5\"", -5'000},
      {"ADD_DATE=\"+7\"", 7'000},
      {"ADD_DATE=\"0\"", 0},
      {"ADD_DATE=\"-9223372036854775808\"", std::numeric_limits<int64_t>::min()},
      {"ADD_DATE=\"9223372036854775808\"", std::nullopt},
      {"ADD_DATE=\"yesterday\"", std::nullopt},
      {"ADD_DATE=\"12 \"", std::nullopt},
      {"ADD_DATE=\"-\"", std::nullopt},
      {"ADD_DATE=\"&#49;2\"", 12'000},
      {"ADD_DATE=60", 60'000},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto entry = only_entry(std::string("<DL><A HREF=\"https://e.com/\" ") + c.attribute + ">t</A>");
    EXPECT_EQ(entry.created, c.created) << c.attribute;
  }
}

TEST(ParseImportFile, FinalFilterKeepsOnlyLowerCaseWebAddresses) {
  const std::string file =
      "<DL>"
      "<DT><A HREF=\"javascript:alert(1)\">bookmarklet</A>"
      "<DT><A HREF=\"place:sort=8\">smart folder</A>"
      "<DT><A ADD_DATE=\"1\">no address</A>"
      "<DT><A HREF=\"HTTPS://E.COM/\">capitals</A>"
      "<DT><A HREF=\" https://e.com/space\">space inside quotes</A>"
      "<DT><A HREF=\"file:///etc/passwd\">file</A>"
      "<DT><A HREF= https://e.com/unquoted ADD_DATE= 5>unquoted</A>"
      "<DT><A href='http://e.com/single'>single</A>"
      "<DT><A HREF=\"https://e.com/q?a=1&amp;b=2\">amp</A>"
      "</DL>";
  auto entries = parse_import_file(file);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].url, "https://e.com/unquoted");
  EXPECT_EQ(entries[0].created, 5'000);
  EXPECT_EQ(entries[1].url, "http://e.com/single");
  EXPECT_EQ(entries[2].url, "https://e.com/q?a=1&b=2");
}

TEST(ParseImportFile, DescriptionsAndTitles) {
  auto entries = parse_import_file(
      "<DL><DT><H3>Folder</H3><DD>folder text lands on nothing\n"
      "<DT><A HREF=\"https://e.com/1\">  <b>Bold</b> One  </A>\n<DD>own note\n"
      "<DT><H3>Another</H3>\n<DD>the folder's description\n<DL><p></DL>"
      "<DT><A HREF=\"https://e.com/2\">Two\n<abbr>x</abbr><a\nhref=\"https://e.com/3\">not a bookmark</a></DL>");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].title, "<b>Bold</b> One");
  // A folder's description does not overwrite the note of the bookmark before the folder.
  EXPECT_EQ(entries[0].note, "own note");
  EXPECT_EQ(entries[1].url, "https://e.com/2");
  // The title ends at the first "</a", which may be the start of another closing tag.
  EXPECT_EQ(entries[1].title, "Two\n<abbr>x");
  EXPECT_EQ(entries[1].note, "");

  auto second = parse_import_file("<DL><A HREF=\"https://e.com/\">t</A><DD>first<DD> second &amp; last \n</DL>");
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].note, "second & last");
}

TEST(ParseImportFile, AnAnchorNeverClosedEndsTheReading) {
  auto entries = parse_import_file("<DL><A HREF=\"https://e.com/1\">one</A><A HREF=\"https://e.com/2\" <DT");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].url, "https://e.com/1");
  EXPECT_TRUE(parse_import_file("<dl><a ").empty());
  // A title without "</a" runs to the end of the text.
  EXPECT_EQ(only_entry("<dl><a href=https://e.com/>tail text ").title, "tail text");
}

TEST(ParseImportFile, RecognitionLooksAtTheHeadOnly) {
  // A long comment fills the first 512 characters: not HTML, and as CSV it has no address column.
  const std::string commented = "<!-- " + std::string(600, 'x') + " -->\n<DL><A HREF=\"https://e.com/\">t</A></DL>";
  EXPECT_TRUE(parse_import_file(commented).empty());
  // The head counts characters, not bytes.
  std::string accents;
  for (int i = 0; i < 505; ++i) accents += "\xC3\xA9";  // 505 characters, 1010 bytes
  EXPECT_EQ(parse_import_file(accents + "<a href=\"https://e.com/\">t</a>").size(), 1u);
  EXPECT_EQ(parse_import_file(accents + "\xC3\xA9<a href=\"https://e.com/\">t</a>").size(), 0u);
}

}  // namespace
}  // namespace pebblenook::import

namespace pebblenook::import {
namespace {

// Thousands of nested lists under browser-made headings, with the bookmarks at the bottom: each
// bookmark finds the named folder far outside at once. Walking the lists for every bookmark made
// this file of 600 KB take half a minute.
TEST(ParseImportFile, DeeplyNestedGenericFoldersStayLinear) {
  const int depth = 16000, anchors = 36000;
  auto file =
      std::make_shared<std::string>("<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p><DT><H3>Research</H3>\n<DL><p>\n");
  for (int i = 0; i < depth; ++i) *file += i % 2 ? "<h3>unread</h3><dl>" : "<dl>";
  *file += "<DT><A HREF=\"https://e.com/deep\">t</A>\n";
  for (int i = 0; i < anchors; ++i) *file += "<a ></a>";  // no address: dropped at the end, read all the same
  for (int i = 0; i < depth; ++i) *file += "</dl>";
  *file += "<DT><A HREF=\"https://e.com/outside\">t</A>\n</DL><p>\n</DL>\n<DT><A HREF=\"https://e.com/top\">t</A>\n";
  ASSERT_LT(file->size(), 700u * 1024);
  auto entries = std::make_shared<std::vector<ImportEntry>>();
  ASSERT_TRUE(
      testing::finishes_within(std::chrono::seconds(60), [file, entries] { *entries = parse_import_file(*file); }));
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].url, "https://e.com/deep");
  EXPECT_EQ((*entries)[0].tags, "research");
  EXPECT_EQ((*entries)[1].tags, "research");
  EXPECT_EQ((*entries)[2].tags, "");
}

}  // namespace
}  // namespace pebblenook::import
