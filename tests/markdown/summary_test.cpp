#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markdown/plain_text.h"
#include "markdown/summary.h"

namespace pebblenook {
namespace {

using Texts = std::vector<std::string>;

// A sentence of exactly n characters ending in a full stop.
std::string sentence_of(size_t n) { return std::string(n - 1, 'a') + "."; }

TEST(SummarySentences, CuttingRules) {
  const std::string s40 = sentence_of(40);
  struct Case {
    std::string plain;
    Texts sentences;
  } cases[] = {
      {sentence_of(39), {}},
      {sentence_of(40), {sentence_of(40)}},
      {sentence_of(400), {sentence_of(400)}},
      {sentence_of(401), {}},
      {"\u00e9" + sentence_of(39), {"\u00e9" + sentence_of(39)}},  // characters, not bytes
      // A candidate too short is dropped, and the next starts after its mark all the same.
      {"Short one. " + s40 + " Tail without mark that is long enough to count", {s40}},
      // "e.g." ends a candidate; "3.5" does not; "!!" ends after the second mark.
      {"See e.g. this long sentence here with words enough.", {"this long sentence here with words enough."}},
      {"It weighs 3.5 kg and that is quite a lot really!", {"It weighs 3.5 kg and that is quite a lot really!"}},
      {"Wow!! Next sentence follows with plenty of words here?", {"Next sentence follows with plenty of words here?"}},
      {"Wow wow wow wow wow wow wow wow wow wow wow!! Next", {"Wow wow wow wow wow wow wow wow wow wow wow!!"}},
      // Whitespace runs become single spaces; paragraphs never join.
      {"Line one   goes on\tand on across\nthe line break.", {"Line one goes on and on across the line break."}},
      {"First half of a sentence in para one\n\nand its end in another one.", {}},
      {"\n\n\n\n" + s40 + "\n\n \n\n" + s40, {s40, s40}},
  };
  for (const auto& c : cases) EXPECT_EQ(summary_sentences(c.plain), c.sentences) << c.plain;
}

TEST(ExtractSummary, NeedsFourSentences) {
  std::string three =
      "First sentence here is long enough to count. Second sentence is also long enough "
      "to count. Third sentence of course is long enough too.";
  EXPECT_TRUE(extract_summary(three).points.empty());
  EXPECT_EQ(serialize_summary(extract_summary(three)), R"({"points":[],"ai":false})");
  auto four = extract_summary(three + " Fourth sentence makes four and so summary is made.");
  EXPECT_EQ(four.points.size(), 3u);
  EXPECT_FALSE(four.ai);
}

// Fillers share no word and have seven terms each, so each scores alike; "zebra" is the most frequent term.
const std::string F0 = "Amber lantern glows beside quiet harbor tonight.";
const std::string F1 = "Crimson falcon circles distant meadow slowly today.";
const std::string F2 = "Golden wheat sways under heavy summer clouds gently.";
const std::string F3 = "Silver river bends ancient stone bridges downstream.";
const std::string Z9 = "Zebra zebra zebra zebra zebra zebra zebra zebra zebra.";
const std::string Z6 = "Zebras aside, zebra zebra zebra zebra zebra zebra run.";

TEST(ExtractSummary, ScoringOrder) {
  // Z9 scores highest, Z6 next; of the fillers only the first three get the opening bonus, and
  // among their equal scores document order decides. Points come back in document order.
  auto s = extract_summary(F0 + " " + F1 + " " + F2 + " " + F3 + " " + Z6 + " " + Z9);
  EXPECT_EQ(s.points, (Texts{F0, Z6, Z9}));
  // Without the zebras the three opening sentences win over the fourth.
  auto fillers = extract_summary(F3 + "\n\n" + F0 + " " + F1 + " " + F2);
  EXPECT_EQ(fillers.points, (Texts{F3, F0, F1}));
}

TEST(ExtractSummary, SentencesDifferingOnlyInCaseGiveOnePoint) {
  std::string upper = "ZEBRA ZEBRA ZEBRA ZEBRA ZEBRA ZEBRA ZEBRA ZEBRA ZEBRA.";
  auto s = extract_summary(F0 + " " + F1 + " " + F2 + " " + F3 + " " + Z9 + " " + upper);
  EXPECT_EQ(s.points, (Texts{F0, F1, Z9}));
}

TEST(ExtractSummary, FromMarkdown) {
  std::string md =
      "# Heading that is a long line and never a sentence.\n\n"
      "- " +
      F0 + "\n- " + F1 + "\n\n```\n" + F2 + "\n```\n> " + F3 + "\n" + Z9 + "\n" + F2;
  auto s = extract_summary(markdown_to_plain(md));
  EXPECT_EQ(s.points, (Texts{F0, F1, Z9}));
}

}  // namespace
}  // namespace pebblenook
