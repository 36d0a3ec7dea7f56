/*
 * Checks how Markdown is flattened to plain text and how the parts of an item are joined into one
 * string for embedding. The first table gives the output of markdown_to_plain byte for byte,
 * including the spaces and line feeds that stand for line breaks. The other tests cover
 * item_embedding_text, which runs the content through the same kind of flattening, puts the title
 * in front and limits the length of the rest.
 */
#include <gtest/gtest.h>

#include <string>

#include "markdown/plain_text.h"
#include "text/unicode.h"

namespace pebblenook {
namespace {

TEST(MarkdownToPlain, Rules) {
  // A line of text ends in one space, while a blank line, heading, table row or line starting with
  // an image yields "\n\n". Fence lines themselves yield nothing, but each line inside them yields
  // a break, so "```\nx\ny" gives two. A rule such as "---" loses all its marks and leaves only
  // its space.
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"# Title\n\nSome *bold* text with a [link](page.html).\n- item one\n```\ncode\n```\nEnd",
       "\n\n\n\nSome bold text with a link. item one \n\nEnd "},
      {"", ""},
      {"plain", "plain "},
      {"a\nb\n", "a b "},                   // a final line feed starts no empty line
      {"a\r\nb\r\n", "a b "},               // CR before LF goes with it
      {"a\n\n\nb", "a \n\n\n\nb "},         // every blank line is a break
      {"  \t \nx", "\n\nx "},               // whitespace-only lines are blank
      {"```\nx\ny", "\n\n\n\n"},            // an unclosed fence swallows the rest
      {"  ```js\nx\n   ```\ny", "\n\ny "},  // fences may be indented
      {"---\n***\n___", "   "},
      {"1. First", "1. First "},
      {"> Said", "Said "},
      {">> - * + nested", "nested "},
      {"\t- tabbed", "tabbed "},  // leading whitespace first, then the marks
      {"-\t x", "\t x "},         // a tab ends the run of marks
      {"| a | b |\n  |---|", "\n\n\n\n"},
      {"#tag line", "\n\n"},
      {"![pic](a.png)", "\n\n"},
      {"see ![alt](pic.png) here", "see !alt here "},
      {"a [link](url without close", "a link "},
      {"[a] b", "[a] b "},
      {"- [ ] task\n- [x] done", "[ ] task [x] done "},
      {"[a](x) and [b](y) end", "a and b end "},
      {"[a] then [b](y)", "[a] then b "},  // the first "]" after "[" decides
      {"[x]( y\nz", "x z "},               // no ")": the line ends there
      {"file_name and `code span`", "filename and code span "},
      {"\u00a0\u3000# heading after unicode spaces", "\n\n"},
      {"é *ü* [ß](x)", "é ü ß "},
  };
  for (const auto& c : cases) EXPECT_EQ(markdown_to_plain(c.in), c.out) << c.in;
}

TEST(ItemEmbeddingText, Parts) {
  // Parts are trimmed, blank ones are skipped and the rest are joined with ". " without looking at
  // their own punctuation, hence "D.. N". A missing title reads "none", unless everything is
  // blank, when the result is empty. Hyphens in tags become spaces.
  struct Case {
    const char *title, *description, *note, *tags, *content, *ocr, *out;
  } cases[] = {
      {"", "", "", "", "", "", ""},
      {"  ", " ", "\t", "", "\n", " ", ""},
      {"T", "", "", "", "", "", "title: T | text: "},
      {"", "D", "", "", "", "", "title: none | text: D"},
      {"", "", "", "to-read web", "", "", "title: none | text: to read web"},
      {"T", "D", "N", "", "", "", "title: T | text: D. N"},
      {"T", "D.", "N", "", "", "", "title: T | text: D.. N"},
      {"T", "   ", "N", "", "", "", "title: T | text: N"},
      {" T ", " D ", " N ", " a-b ", "# h\n\nSome *text*", " O ", "title: T | text: D. N. a b. Some text. O"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(item_embedding_text(c.title, c.description, c.note, c.tags, c.content, c.ocr), c.out)
        << c.title << "|" << c.description << "|" << c.note;
}

TEST(ItemEmbeddingText, BodyIsCutTo2000CharactersNotCountingTheTitle) {
  // Each repeat is 20 characters but 22 bytes, so a cut by bytes would miss the count. The prose
  // holds no Markdown marks, which is why the body can be compared with it directly.
  std::string prose;
  while (text::char_count(prose) < 2500) prose += "Ünïcode words here. ";
  // Longer than the limit by itself: if the title counted, no room would be left for the body.
  std::string title(3000, 't');
  std::string out = item_embedding_text(title, "", "", "", prose, "");
  std::string prefix = "title: " + title + " | text: ";
  ASSERT_TRUE(out.starts_with(prefix));
  std::string body = out.substr(prefix.size());
  // 2000 characters are exactly 100 repeats, so the body ends with a space. Trimming after the cut
  // would leave 1999.
  EXPECT_EQ(text::char_count(body), 2000u);
  EXPECT_TRUE(text::is_valid_utf8(body));
  EXPECT_TRUE(prose.starts_with(body));
}

}  // namespace
}  // namespace pebblenook
