/*
 * Checks how an answer is cut into at most five points: lines with a list mark and some text win,
 * and plain non-empty lines count only when there is no such marked line. The table feeds whole
 * answers to summary_points. The last test walks one answer by hand with next_bullet_point and
 * next_nonempty_line, handing the next offset of each result to the following call.
 */
#include "markdown/summary_points.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pebblenook {
namespace {

struct PointsCase {
  // Becomes the test's name through the lambda that ends the instantiation, so it must be unique
  // in the table and hold only letters, digits and underscores.
  const char* label;
  std::string answer;
  std::vector<std::string> points;
};

class SummaryPoints : public ::testing::TestWithParam<PointsCase> {};

TEST_P(SummaryPoints, CutsTheAnswer) { EXPECT_EQ(summary_points(GetParam().answer), GetParam().points); }

INSTANTIATE_TEST_SUITE_P(
    Answers, SummaryPoints,
    ::testing::Values(
        PointsCase{
            "hyphens", "- First point\n- Second point\n- Third point", {"First point", "Second point", "Third point"}},
        PointsCase{"stars_and_bullets_with_crlf", "* One\r\n\u2022 Two\r\n  -   Three  \r\n", {"One", "Two", "Three"}},
        PointsCase{"numbered", "1. Alpha beta\n2. Gamma delta", {"Alpha beta", "Gamma delta"}},
        // The part before the first ". " must be all digits: a sentence is no numbered point.
        PointsCase{"sentence_before_the_full_stop", "Mr. Smith went home.\n10. Ten", {"Ten"}},
        PointsCase{"nothing_before_the_full_stop", ". Bare", {"Bare"}},
        PointsCase{"plain_lines",
                   "The article is about rivers.\n\nIt also covers bridges.  ",
                   {"The article is about rivers.", "It also covers bridges."}},
        PointsCase{"eight_bullets_keep_five", "- a\n- b\n- c\n- d\n- e\n- f\n- g\n- h", {"a", "b", "c", "d", "e"}},
        PointsCase{"six_plain_lines_keep_five", "a\nb\nc\nd\ne\nf", {"a", "b", "c", "d", "e"}},
        PointsCase{"bullet_among_plain_lines", "Here is the summary:\n- The point\nThanks!", {"The point"}},
        PointsCase{"lone_marks_are_skipped", "-\n- Kept\n*  \n3. \n\u2022", {"Kept"}},
        // Only lone marks: no bullet point, so the lines themselves are the points.
        PointsCase{"only_lone_marks", "-\n*", {"-", "*"}},
        PointsCase{"unicode_white_space_trimmed", "-\u00a0Wide\u3000\n", {"Wide"}},
        PointsCase{"a_lone_carriage_return_stays_inside", "- a\rb", {"a\rb"}}, PointsCase{"empty", "", {}},
        PointsCase{"blank_lines", " \n\t\n", {}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(SummaryPoints, NextFunctionsWalkTheAnswer) {
  const std::string answer = "Intro\n- one\n\n2. two\n";
  auto first = next_bullet_point(answer, 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text, "one");
  auto second = next_bullet_point(answer, first->next);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->text, "two");
  EXPECT_FALSE(next_bullet_point(answer, second->next));

  // From the same offset the bullet walk gave "two" without its mark, while the line walk keeps
  // "2. two" whole. Both pass over the blank line in between.
  auto line = next_nonempty_line(answer, first->next);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text, "2. two");
  EXPECT_FALSE(next_nonempty_line(answer, line->next));
  // A start past the end of the answer is allowed and must give no line.
  EXPECT_FALSE(next_nonempty_line(answer, answer.size() + 5));
}

}  // namespace
}  // namespace pebblenook
