/*
 * Checks how a clippings file becomes quotes. Blocks end at a line of equals signs and hold a
 * title with the author in parentheses, a meta line with the kind and date, and the text. The
 * first test goes through parse_import_file, so recognising the format is covered as well; the
 * others call read_kindle_clippings directly.
 */
#include "import/kindle_clippings.h"

#include <gtest/gtest.h>

#include "import/import_file.h"

namespace pebblenook::import {
namespace {

// Builds one block with CRLF line ends and a blank line between meta line and text.
std::string block(const std::string& title, const std::string& meta, const std::string& text) {
  return title + "\r\n" + meta + "\r\n\r\n" + text + "\r\n==========\r\n";
}

TEST(ReadKindleClippings, HighlightsNotesAndBookmarks) {
  const std::string file =
      "\xEF\xBB\xBF" +
      block("\xEF\xBB\xBFThe Book (With Parens) (Jane Doe)",
            "- Your Highlight on page 3 | Location 40-41 | Added on Friday, 5 January 2018 10:07:03 PM",
            "First passage") +
      block("The Book (With Parens) (Jane Doe)", "- Your Note on page 3 | Added on Friday, 5 January 2018 10:08:00 PM",
            "my note") +
      block("The Book (With Parens) (Jane Doe)", "- Your Note on page 3 | Added on Friday, 5 January 2018", "again") +
      block("The Book (With Parens) (Jane Doe)", "- Your Bookmark on page 9 | Added on Friday, 5 January 2018", "") +
      block("Other Book)", "- Your Note on page 1 | Added on Monday, March 4, 2019 12:30:00 AM", "lonely note") +
      block("Other Book)", "- Ihre Markierung | Hinzugefügt am Montag, 4. März 2019", "line one\nline two");
  auto entries = parse_import_file(file);
  // Six blocks give three entries: the highlight takes in the two notes on its book, the bookmark
  // is dropped, and the note and the highlight under the other title stand alone.
  ASSERT_EQ(entries.size(), 3u);
  // Only the last pair of parentheses is the author; earlier ones belong to the title.
  EXPECT_EQ(entries[0].title, "The Book (With Parens)");
  EXPECT_EQ(entries[0].description, "Jane Doe");
  EXPECT_EQ(entries[0].content, "First passage");
  // Further notes are appended after a blank line, so none overwrites another.
  EXPECT_EQ(entries[0].note, "my note\n\nagain");
  EXPECT_EQ(entries[0].created, 1'515'190'023'000);  // 2018-01-05T22:07:03Z
  EXPECT_EQ(entries[0].tags, "kindle");
  EXPECT_EQ(entries[0].kind, "quote");
  EXPECT_EQ(entries[0].url, "");
  // A note of another book is a quote of its own.
  EXPECT_EQ(entries[1].title, "Other Book)");
  // A closing parenthesis without an opening one names no author, so the title line stays whole.
  EXPECT_EQ(entries[1].description, "");
  EXPECT_EQ(entries[1].content, "lonely note");
  EXPECT_EQ(entries[1].created, 1'551'659'400'000);  // 2019-03-04T00:30:00Z
  EXPECT_EQ(entries[2].content, "line one\nline two");
  // The date is looked for after the English words only, but a meta line in another language still
  // gives its text as a quote.
  EXPECT_EQ(entries[2].created, std::nullopt);
}

// Times are read as UTC. At 12:30 PM the hour stays 12, while 12:30 AM is 00:30, 1800 seconds
// after midnight; without AM or PM the hour is taken as written. Day and month may come in either
// order.
TEST(ReadKindleClippings, AddedOnDates) {
  struct Case {
    const char* meta;
    std::optional<int64_t> created;
  } cases[] = {
      {"| Added on Friday, 5 January 2018 12:30:00 PM", 1'515'155'400'000},
      {"| Added on Friday, 5 January 2018 12:30:00 AM", 1'515'112'200'000},
      {"| Added on Friday, January 5, 2018 10:07:03", 1'515'146'823'000},
      {"| Added on 5 January 2018", 1'515'110'400'000},
      {"| Added on Friday, 5 January 2018 10", 1'515'110'400'000},  // only numbers and a month: 0:00:00
      {"| Added on Friday, 0 January 2018", std::nullopt},
      {"| Added on Friday, 32 January 2018", std::nullopt},
      {"| Added on Friday, 5 Janvier 2018", std::nullopt},
      {"| Added on Friday, 5 January", std::nullopt},
      {"| Added on Friday, -5 January 2018", std::nullopt},
      {"| added on Friday, 5 January 2018", std::nullopt},
      {"Added on 1 May 1999 | Added on 5 January 2018", 1'515'110'400'000},  // the last one counts
  };
  for (const auto& c : cases) {
    auto entries = read_kindle_clippings(std::string("Book\n") + c.meta + "\n\ntext\n==========\n");
    // An unreadable date costs the entry its time, never the entry itself.
    ASSERT_EQ(entries.size(), 1u) << c.meta;
    EXPECT_EQ(entries[0].created, c.created) << c.meta;
  }
}

TEST(ReadKindleClippings, BlocksBeforeTheFirstAndAfterTheLastSeparatorAreRead) {
  // Neither block has a blank line before its text, and the second has no separator after it.
  auto entries = read_kindle_clippings("A\nmeta | x\ntext a\n==========\nB\nmeta\ntext b");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].content, "text a");
  EXPECT_EQ(entries[1].title, "B");
  // Empty blocks and a title with nothing below it give no entry.
  EXPECT_TRUE(read_kindle_clippings("==========\n\n==========\nonly title\n==========").empty());
}

}  // namespace
}  // namespace pebblenook::import
