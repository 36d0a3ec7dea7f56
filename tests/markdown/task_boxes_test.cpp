/*
 * Checks find_task_boxes and toggle_task_box against a JSON fixture of Markdown bodies and the
 * lines their boxes stand on. Each box of each body is also toggled, to show that this changes no
 * other box, keeps the number of boxes and is undone by a second toggle. The index for
 * toggle_task_box is the position in the list that find_task_boxes gives for the same body.
 */
#include "markdown/task_boxes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace pebblenook {
namespace {

// If the file cannot be read the text stays empty and parse throws, so the calling test fails
// instead of passing over no cases.
nlohmann::json fixture_cases() {
  std::ifstream in(std::string(PEBBLENOOK_FIXTURES_DIR) + "/task_boxes/boxes.json");
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str());
}

// The shared fixture: the boxes found are the ones the front end draws, in its order.
TEST(TaskBoxes, FindsTheBoxesTheFrontEndRenders) {
  auto cases = fixture_cases();
  ASSERT_GT(cases.size(), 10u);
  for (const auto& c : cases) {
    std::string body = c["body"];
    std::vector<size_t> lines;
    // box.line counts from 0, the fixture from 1.
    for (const auto& box : find_task_boxes(body)) lines.push_back(box.line + 1);
    EXPECT_EQ(lines, c["boxes"].get<std::vector<size_t>>()) << c["name"].get<std::string>();
  }
}

TEST(TaskBoxes, TogglesOnlyTheBoxAtTheIndex) {
  for (const auto& c : fixture_cases()) {
    std::string body = c["body"];
    auto boxes = find_task_boxes(body);
    for (size_t i = 0; i < boxes.size(); ++i) {
      auto once = toggle_task_box(body, i);
      ASSERT_TRUE(once);
      auto after = find_task_boxes(*once);
      ASSERT_EQ(after.size(), boxes.size()) << c["name"].get<std::string>();
      for (size_t j = 0; j < boxes.size(); ++j)
        EXPECT_EQ(after[j].checked, j == i ? !boxes[j].checked : boxes[j].checked) << c["name"].get<std::string>();
      // Twice gives the body back (a capital X comes back as a small one).
      std::string expected = body;
      if (expected[boxes[i].offset] == 'X') expected[boxes[i].offset] = 'x';
      EXPECT_EQ(toggle_task_box(*once, i), expected);
    }
    // The first index out of range; in a body without boxes that is 0.
    EXPECT_FALSE(toggle_task_box(body, boxes.size()));
  }
}

TEST(TaskBoxes, FlipsTheMarkItself) {
  EXPECT_EQ(toggle_task_box("- [ ] a\n* [X] b", 0), "- [x] a\n* [X] b");
  EXPECT_EQ(toggle_task_box("- [ ] a\n* [X] b", 1), "- [ ] a\n* [ ] b");
  EXPECT_EQ(toggle_task_box("> 1. [ ] end", 0), "> 1. [x] end");
}

}  // namespace
}  // namespace pebblenook
