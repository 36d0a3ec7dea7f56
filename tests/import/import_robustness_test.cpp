/*
 * Damages sample import files at random and checks rules that must hold for whatever entries come
 * out, not the entries themselves. The generator has a fixed seed, so a failing round comes back
 * on the next run, and each check prints the text that caused it.
 */
#include <gtest/gtest.h>

#include <random>

#include "import/import_file.h"
#include "markdown/item_file.h"

namespace pebblenook::import {
namespace {

// Cut-up and spliced pieces of each format: whatever the reader makes of them, every entry it
// keeps is a highlight or a web address with normalised tags and a known status.
TEST(ParseImportFile, MangledFilesGiveOnlyWellFormedEntries) {
  const std::string seeds[] = {
      "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p><DT><H3>Work Stuff</H3>\n<DL><DT><A HREF=\"https://e.com/a\" "
      "ADD_DATE=\"86400\" TAGS=\"x,y\">A &amp; B</A>\n<DD>note &#x41;\n</DL></DL>",
      "<a href= 'http://e.com' add_date=-9223372036854775808 tags=\"&#35;A,b\">t</a><dd>",
      "Title,URL,Time Added,Tags,Status,Folder,Starred\n\"q,\"\"x\"\"\",https://e.com/,86400,a|b,archive,My "
      "Reading,yes\n,,\nx,https://e.com/2,2020-01-02,,,starred,",
      "Highlight,Book Title,Book Author,Note,Tags,Highlighted at,Document tags\nh,b,a,n,\"t,u\",2021-06-01,v\n",
      "Book (Author)\r\n- Your Highlight | Added on Friday, 5 January 2018 10:07:03 PM\r\n\r\ntext\r\n==========\r\n"
      "Book (Author)\n- Your Note | Added on 5 January 2018 12:00 AM\n\nnote\n==========",
  };
  std::mt19937 random(20240611);
  // Gives an index from 0 to n - 1. Zero needs its own answer, because n - 1 would wrap round to
  // the largest size_t.
  auto pick = [&](size_t n) { return n == 0 ? size_t{0} : std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  for (int round = 0; round < 3000; ++round) {
    std::string text = seeds[pick(std::size(seeds))];
    // Between one and six edits, each applied to the result of the one before.
    for (int edit = 0, edits = 1 + static_cast<int>(pick(6)); edit < edits; ++edit) {
      const std::string& other = seeds[pick(std::size(seeds))];
      // The position may equal the length, meaning the end of the text. Anything beyond that would
      // make erase, insert and substr throw.
      const size_t at = pick(text.size() + 1);
      switch (pick(4)) {
        case 0: text.erase(at, pick(20)); break;
        case 1: text.insert(at, other.substr(pick(other.size() + 1), pick(40))); break;
        case 2: text.insert(at, 1, "<>\"'=,|\n\r: \xEF\xBB\xBF"[pick(13)]); break;
        default: text = text.substr(0, at); break;
      }
    }
    for (const ImportEntry& entry : parse_import_file(text)) {
      EXPECT_TRUE(entry.kind == "quote" || entry.url.starts_with("http://") || entry.url.starts_with("https://"))
          << text;
      // Tags are well formed when normalising them again changes nothing.
      EXPECT_EQ(normalize_tags(entry.tags), entry.tags) << text;
      EXPECT_TRUE(entry.status.empty() || entry.status == "read" || entry.status == "unread") << text;
    }
  }
}

}  // namespace
}  // namespace pebblenook::import
