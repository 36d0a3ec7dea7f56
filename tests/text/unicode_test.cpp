#include "text/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "text/word_count.h"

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

// Each maximal ill-formed subpart gives one U+FFFD, as the Unicode standard (its table 3-8) and
// WHATWG's decoder have it; well-formed characters around it come through.
TEST(Unicode, IllFormedBytesDecodeAsOneReplacementPerMaximalSubpart) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    const char* what;
    std::string in, out;
  } cases[] = {
      {"table 3-8", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + R + R + R + "b" + R + "c" + R + R + "d"},
      {"overlong slash", "\xC0\xAF", R + R},
      {"overlong three bytes", "\xE0\x80\xAF", R + R + R},
      {"overlong four bytes", "\xF0\x80\x80\xAF", R + R + R + R},
      {"surrogate", "\xED\xA0\x80", R + R + R},
      {"past U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
      {"F5 lead", "\xF5\x80", R + R},
      {"cut-off three bytes", "x\xE2\x82", "x" + R},
      {"cut-off four bytes", "\xF0\x9F\x98y", R + "y"},
      {"last before surrogates", "\xED\x9F\xBF", "\xED\x9F\xBF"},
      {"highest", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"well-formed", "h\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "h\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_well_formed(c.in), c.out) << c.what;
    EXPECT_EQ(to_utf8(to_u32(c.in)), c.out) << c.what;
    EXPECT_TRUE(is_valid_utf8(to_well_formed(c.in))) << c.what;
  }
}

TEST(Unicode, ValidatesUtf8) {
  EXPECT_TRUE(is_valid_utf8("héllo"));
  EXPECT_FALSE(is_valid_utf8("\xc3"));
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // a surrogate
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));      // overlong
  // Runs of eight ASCII bytes are passed at once: a fault right after one, or a character across
  // the end of one, is still seen.
  const std::string eight = "abcdefgh";
  for (const auto& [text, valid] : std::vector<std::pair<std::string, bool>>{
           {eight + eight + "\xc3", false},
           {eight + "\xff" + eight, false},
           {"abcdefg\xc3\xa9" + eight, true},
           {"abcdefg\xc3" + eight, false},
           {eight + eight + "\xed\xa0\x80", false},
           {eight + "\xf0\x9f\x98\x80" + eight + "x", true},
       })
    EXPECT_EQ(is_valid_utf8(text), valid) << testing::PrintToString(text);
}

// Words are runs of characters without the White_Space property, ASCII or not.
TEST(WordCount, CountsRunsBetweenWhiteSpace) {
  for (const auto& [text, words] : std::vector<std::pair<std::string, int64_t>>{
           {"", 0},
           {" \t\n\r\v\f ", 0},
           {"one", 1},
           {"  one  two\tthree\nfour  ", 4},
           {"a\u00a0b\u3000c\u2028d", 4},  // no-break, ideographic and line separator spaces
           {"caf\u00e9 na\u00efve \u65e5\u672c", 3},
           {"a\x1f"
            "b",
            1},  // a control character that is not white space
           {"x,y;z", 1},
       })
    EXPECT_EQ(count_words(text), words) << testing::PrintToString(text);
}

}  // namespace
}  // namespace pebblenook::text
