/*
 * Pins down the CSV importer at two levels: tokenize_csv, which turns text into rows of cells, and
 * read_csv_import, which matches those cells to fields through the header row. Input is inline
 * text, and the resulting entries are compared field by field. A few cases go through
 * parse_import_file instead, because that path also recognises the format and applies the final
 * address filter.
 */
#include "import/csv_import.h"

#include <gtest/gtest.h>

#include "import/import_file.h"

namespace pebblenook::import {
namespace {

TEST(TokenizeCsv, Table) {
  using Table = std::vector<CsvRow>;
  struct Case {
    const char* in;
    Table rows;
  } cases[] = {
      {"a,b\r\nc,d\n", {{"a", "b"}, {"c", "d"}}},
      {"\"x, y\",\"line\nfeed\",\"say \"\"hi\"\"\"\n", {{"x, y", "line\nfeed", "say \"hi\""}}},
      {"ab\"c\",d\n", {{"ab\"c\"", "d"}}},         // a quote inside a cell is a character
      {"\"ab\"cd,e\n", {{"abcd", "e"}}},           // text after a closing quote joins the cell
      {"a;b\tc\n", {{"a;b\tc"}}},                  // only commas separate
      {"a\n\n,,\n  \nb", {{"a"}, {"  "}, {"b"}}},  // blank and comma-only lines vanish
      {"a\n,,", {{"a"}, {"", "", ""}}},            // ...but not a last line without a line feed
      {"\"unclosed,\nstill", {{"unclosed,\nstill"}}},
      {" a , b \n", {{" a ", " b "}}},  // cells are not trimmed here
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(tokenize_csv(c.in), c.rows) << c.in;
}

// Header names match whatever their case and surrounding blanks, and the columns may stand in any
// order. The last row stops after its address: cells it lacks read as empty instead of costing the
// row.
TEST(ReadCsvImport, ReadLaterExportWithTimeAddedAndStatus) {
  auto entries = read_csv_import(
      " Title ,URL,time_ADDED, Tags ,Status\n"
      "Page,https://e.com/a,86400,a|b,archive\n"
      "Other,https://e.com/b,1700000000000,,Unread\n"
      "Third,https://e.com/c,2024-03-05 10:20,x,weird\n"
      "Short,https://e.com/d\n");
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].title, "Page");
  // 86400 is taken as seconds and multiplied by 1000, while 1700000000000 in the next row already
  // counts milliseconds and is kept as it is.
  EXPECT_EQ(entries[0].created, 86'400'000);
  EXPECT_EQ(entries[0].tags, "a b");
  EXPECT_EQ(entries[0].status, "read");
  EXPECT_EQ(entries[1].created, 1'700'000'000'000);
  EXPECT_EQ(entries[1].status, "unread");
  // A date without a zone is read as UTC, with missing seconds as zero: 2024-03-05 10:20 is
  // 1709634000 seconds.
  EXPECT_EQ(entries[2].created, 1'709'634'000'000);
  EXPECT_EQ(entries[2].status, "");
  EXPECT_EQ(entries[3].url, "https://e.com/d");
  EXPECT_EQ(entries[3].created, std::nullopt);
  EXPECT_EQ(entries[3].tags, "");
}

// One column feeds three fields. A folder name that means a reading state sets the status, Starred
// sets the favourite flag, and a name of the user's own becomes a tag, lower-cased and hyphenated.
// Imported says nothing about the page, so it leaves no tag.
TEST(ReadCsvImport, FolderColumnGivesStatusFavouriteOrTag) {
  struct Case {
    const char* folder;
    const char* status;
    bool favorite;
    const char* tags;
  } cases[] = {
      {"UnRead", "unread", false, ""},         {"archive", "read", false, ""}, {"Starred", "", true, ""},
      {"My Reading", "", false, "my-reading"}, {"Imported", "", false, ""},    {"", "", false, ""},
  };
  for (const auto& c : cases) {
    auto entries = read_csv_import(std::string("URL,Title,Selection,Folder,Timestamp\nhttps://e.com/,T,picked,") +
                                   c.folder + ",0\n");
    ASSERT_EQ(entries.size(), 1u) << c.folder;
    EXPECT_EQ(entries[0].status, c.status) << c.folder;
    EXPECT_EQ(entries[0].favorite, c.favorite) << c.folder;
    EXPECT_EQ(entries[0].tags, c.tags) << c.folder;
    EXPECT_EQ(entries[0].note, "picked");
    // Zero is a real time, the epoch, and must stay distinct from the nullopt of a row without a
    // time.
    EXPECT_EQ(entries[0].created, 0);
  }
}

TEST(ReadCsvImport, ExcerptNoteFavoriteAndCommaTags) {
  auto entries = read_csv_import(
      "title,note,excerpt,url,folder,tags,created,highlights,favorite\n"
      "A,my note,the excerpt,https://e.com/a,Unsorted,\"one, two,ONE\",2020-01-02T03:04:05Z,h,true\n"
      "B,,,https://e.com/b,,,,,false\n");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].description, "the excerpt");
  EXPECT_EQ(entries[0].note, "my note");
  // ONE equals one after lower-casing, so it is dropped as a repeat, and the folder Unsorted adds
  // no tag.
  EXPECT_EQ(entries[0].tags, "one two");
  EXPECT_EQ(entries[0].created, 1'577'934'245'000);
  EXPECT_TRUE(entries[0].favorite);
  EXPECT_EQ(entries[0].kind, "");
  EXPECT_FALSE(entries[1].favorite);
}

TEST(ReadCsvImport, HighlightsFileGivesQuotes) {
  auto entries = read_csv_import(
      "Highlight,Book Title,Book Author,Note,Tags,Highlighted at,Document tags\n"
      "  A passage  ,The Book,An Author,mine,\"Alpha,beta\",2021-06-01 12:00:00,beta|Gamma\n"
      ",Empty,Nobody,,,,\n"
      "Second,Book 2,,,,1622548800,\n");
  // The row whose highlight is blank gives no entry, even though it names a book.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].kind, "quote");
  EXPECT_EQ(entries[0].content, "A passage");
  EXPECT_EQ(entries[0].title, "The Book");
  EXPECT_EQ(entries[0].description, "An Author");
  EXPECT_EQ(entries[0].note, "mine");
  // Tags and Document tags are merged in that order, and beta, present in both, is kept once.
  EXPECT_EQ(entries[0].tags, "alpha beta gamma");
  EXPECT_EQ(entries[0].created, 1'622'548'800'000);
  // Highlight times are dates only: a bare number is not read as seconds.
  EXPECT_EQ(entries[1].created, std::nullopt);
  // Quotes pass the final filter without any address.
  EXPECT_EQ(parse_import_file("Highlight,Title\nx,y\n").size(), 1u);
}

// Address columns are found by the header alone, so without one there is nothing to build an entry
// from. A header with no rows under it is just as empty.
TEST(ReadCsvImport, WithoutAnAddressColumnNothingIsRead) {
  EXPECT_TRUE(read_csv_import("Title,Tags\nA,b\n").empty());
  EXPECT_TRUE(read_csv_import("URL,Title\n").empty());
  EXPECT_TRUE(read_csv_import("").empty());
  // Addresses other than http and https fall to the final filter, like the comma-only last row.
  auto entries = parse_import_file("url,title\nftp://e.com/,a\nhttps://e.com/,b\n,,");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].title, "b");
  // The leftmost of two title columns wins.
  auto titled = read_csv_import("Title,Title,url\nleft,right,https://e.com/\n");
  ASSERT_EQ(titled.size(), 1u);
  EXPECT_EQ(titled[0].title, "left");
}

}  // namespace
}  // namespace pebblenook::import
