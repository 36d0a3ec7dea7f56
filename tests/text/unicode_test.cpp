#include "text/unicode.h"

#include <gtest/gtest.h>

namespace pebblenook::text {
namespace {

TEST(Unicode, TrimUsesWhiteSpaceProperty) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  a b  ", "a b"},
      {"\u00a0x\u3000", "x"},              // no-break space and ideographic space are White_Space
      {"\u200bx\u200b", "\u200bx\u200b"},  // zero-width space is not
      {"\t\n\r", ""},
      {"é", "é"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(Unicode, ToLowerIsFullMapping) {
  EXPECT_EQ(to_lower("ÀÉÎ Work"), "àéî work");
  EXPECT_EQ(to_lower("\u0130"), "i\u0307");  // capital I with dot becomes two characters
  EXPECT_EQ(to_lower("ΣΑΣ"), "σασ");         // no final-sigma context
}

TEST(Unicode, CountsAndCutsCharacters) {
  EXPECT_EQ(char_count("héllo€"), 6u);
  EXPECT_EQ(take_chars("héllo", 2), "hé");
  EXPECT_EQ(take_chars("ab", 5), "ab");
}

TEST(Unicode, ValidatesUtf8) {
  EXPECT_TRUE(is_valid_utf8("héllo"));
  EXPECT_FALSE(is_valid_utf8("\xc3"));
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // a surrogate
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));      // overlong
}

}  // namespace
}  // namespace pebblenook::text
