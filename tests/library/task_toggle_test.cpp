// toggle_task against the note bodies that the front end's tests read too: index i flips the box
// on the line the fixture names, and one past the last box is refused.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "library/index_sync.h"
#include "support/command_call.h"
#include "support/test_app.h"

namespace pebblenook {
namespace {

using testing::call_command;

std::vector<std::string> split_lines(const std::string& s) {
  std::vector<std::string> lines;
  std::stringstream in(s);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(TaskToggle, FlipsTheBoxTheFrontEndNumbers) {
  std::ifstream in(std::string(PEBBLENOOK_FIXTURES_DIR) + "/task_boxes/boxes.json");
  std::stringstream text;
  text << in.rdbuf();
  auto cases = nlohmann::json::parse(text.str());
  testing::TestApp t;
  for (const auto& c : cases) {
    std::string name = c["name"];
    std::string body = c["body"];
    // Item bodies are stored trimmed; a case whose meaning rests on leading indentation of the
    // whole body cannot be an item body.
    if (body.find_first_not_of(" \t\r\n") != 0) continue;
    ItemFile item;
    item.kind = "note";
    item.title = name;
    item.content = body;
    std::string id = t.add_item(item);
    ASSERT_FALSE(id.empty()) << name;
    auto boxes = c["boxes"].get<std::vector<size_t>>();
    for (size_t i = 0; i < boxes.size(); ++i) {
      std::string before = call_command(t.app, "get_item", {{"id", id}}).value()["content"];
      ASSERT_TRUE(call_command(t.app, "toggle_task", {{"id", id}, {"index", i}})) << name << " " << i;
      std::string after = call_command(t.app, "get_item", {{"id", id}}).value()["content"];
      // The stored body is trimmed at both ends; compare line by line from the first line.
      auto a = split_lines(before), b = split_lines(after);
      ASSERT_EQ(a.size(), b.size()) << name;
      size_t changed_line = 0, changes = 0;
      for (size_t l = 0; l < a.size(); ++l)
        if (a[l] != b[l]) changed_line = l + 1, ++changes;
      size_t lead = split_lines(body).size() - a.size();  // lines trimmed off the start
      EXPECT_EQ(changes, 1u) << name << " box " << i;
      EXPECT_EQ(changed_line + lead, boxes[i]) << name << " box " << i;
    }
    auto past = call_command(t.app, "toggle_task", {{"id", id}, {"index", boxes.size()}});
    ASSERT_FALSE(past) << name;
    EXPECT_EQ(past.error(), "That checkbox isn't there anymore") << name;
  }
}

}  // namespace
}  // namespace pebblenook
