/*
 * Runs item_excerpt over a table of texts, with "Ann" as the name that fills the excerpt when a
 * text is empty or only white space.
 */
#include "library/item_excerpt.h"

#include <gtest/gtest.h>

namespace pebblenook {
namespace {

TEST(ItemExcerpt, Table) {
  std::string hundred(100, 'a');
  std::string long_line = std::string(98, 'b') + "  " + std::string(50, 'c');
  std::string wide;
  // In UTF-8 each of these characters takes two bytes, so the 200 bytes expected below are 100
  // characters: the limit counts characters, not bytes.
  for (int i = 0; i < 120; ++i) wide += "\u00e9";
  struct Case {
    std::string text;
    std::string excerpt;
  } cases[] = {
      {"\n   \n\t\n  Hello there  \n\nmore", "Hello there"},
      {"one\r\n\r\ntwo", "one"},
      {hundred, hundred},
      {hundred + "z", hundred + "\u2026"},
      {long_line, std::string(98, 'b') + "\u2026"},
      {wide, wide.substr(0, 200) + "\u2026"},
      {"a \\\\back\\\\slash\\\\", "a backslash"},
      {"**bold** and [a link](https://example.com)", "bold and a link"},
      {"", "Post by Ann"},
      {" \n\t\n", "Post by Ann"},
  };
  for (const auto& c : cases) EXPECT_EQ(item_excerpt(c.text, "Ann"), c.excerpt) << c.text;
}

}  // namespace
}  // namespace pebblenook
