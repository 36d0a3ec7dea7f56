/*
 * Pins down how text is split into significant words and how those are counted. words_of drains
 * the iterator until it is empty, and the table holds the resulting list against punctuation,
 * numbers, stop words and characters outside ASCII. The other tests cover very long words, counts
 * and the stop word set itself.
 */
#include "text/terms.h"

#include <gtest/gtest.h>

#include <vector>

namespace pebblenook {
namespace {

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> out;
  SignificantWords w(text);
  while (auto x = w.next()) out.push_back(*x);
  return out;
}

TEST(Terms, SignificantWordsTable) {
  using V = std::vector<std::string>;
  struct Case {
    const char* text;
    V want;
  } cases[] = {
      {"", {}},
      {" ,.;  !! ", {}},
      {"Don't", {}},            // "don't" is a stop word
      {"Don\u2019t", {"don"}},  // the typographic apostrophe separates
      {"--Hello--", {"hello"}},
      {"''' ''", {}},
      {"e-mail rock'n'roll", {"e-mail", "rock'n'roll"}},
      {"2024 1,500", {}},
      {"mp3 b2b covid-19 3d ai go", {"mp3", "b2b", "covid-19"}},
      {"ÉCOLE Straße", {"école", "straße"}},
      {"cafe\u0301s", {"cafe"}},  // a combining accent is neither letter nor number
      {"node.js", {"node"}},
      {"https://www.example.com/page.html?amp;nbsp", {"example", "page"}},
      {"The theory", {"theory"}},
      {"snake_case inter\u2010face", {"snake", "case", "inter", "face"}},
      {"ΟΔΟΣ", {"οδος"}},  // final sigma
      {"ΣΑΣ", {"σας"}},
  };
  // The input is printed on a mismatch, since the cases have no names.
  for (const auto& c : cases) EXPECT_EQ(words_of(c.text), c.want) << c.text;
}

TEST(Terms, LongWordIsOneWord) {
  std::string w(10000, 'x');
  EXPECT_EQ(words_of(w + " " + w), (std::vector<std::string>{w, w}));
}

TEST(Terms, CountTerms) {
  TermCounts counts = count_terms("data, data and more DATA about Theory");
  // Only data and theory are left: the other words are dropped, and case is folded before
  // counting, so data, data and DATA make 3.
  EXPECT_EQ(counts.size(), 2u);
  EXPECT_EQ(counts["data"], 3);
  EXPECT_EQ(counts["theory"], 1);
  EXPECT_TRUE(count_terms("").empty());
}

TEST(Terms, StopWordSet) {
  const auto& s = stop_words();
  EXPECT_EQ(s.size(), 271u);
  for (const char* w : {"a", "make", "might", "often", "yes", "http", "nbsp", "aren't"}) EXPECT_TRUE(s.count(w)) << w;
  EXPECT_FALSE(s.count("Make"));
  // Two calls must answer the same object, not a set built for each call.
  EXPECT_EQ(&s, &stop_words());
}

}  // namespace
}  // namespace pebblenook
