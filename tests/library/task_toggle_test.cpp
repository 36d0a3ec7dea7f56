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

// A tick changes its box's mark in the file and no other byte: front matter of the file's own
// (with entries this program does not read, and empty ones), the blank lines around it, carriage
// returns, a byte-order mark, and no line feed at the end all stay as the file's writer wrote them.
TEST(TaskToggle, ChangesOnlyTheBoxsMarkInTheFile) {
  struct Case {
    const char* name;
    std::string text;
    uint64_t index;
    size_t mark;  // where the box's mark is in the file
  };
  const std::string issue_template =
      "---\r\nname: Bug report\r\nabout: Something is wrong\r\ntitle: ''\r\nlabels: bug\r\nassignees: ''\r\n"
      "---\r\n\r\n## Before you file\r\n\r\n- [ ] I searched the open reports\r\n- [ ] I read the guide";
  const std::string plain = "\xEF\xBB\xBF\n\n  - [X] done\r\r\n  - [ ] to do\t\n\n";
  const Case cases[] = {
      {"front matter of its own, CRLF, no final line feed", issue_template, 1, issue_template.rfind("[ ]") + 1},
      {"the first box", issue_template, 0, issue_template.find("[ ]") + 1},
      {"no front matter, a byte-order mark, blank lines, two CRs before a LF", plain, 1, plain.find("[ ]") + 1},
      {"a box ticked with a capital X", plain, 0, plain.find("[X]") + 1},
  };
  testing::TestApp t;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_file(t.files.items() / "t.md", c.text);
    {
      auto locked = t.state.lock();
      auto listing = scan_item_files(t.files.items().string());
      ASSERT_TRUE(listing);
      ASSERT_TRUE(sync_index_with_files(locked.library(), *listing));
    }
    auto ticked = call_command(t.app, "toggle_task", {{"id", "t"}, {"index", c.index}});
    ASSERT_TRUE(ticked) << ticked.error();
    std::string expected = c.text;
    expected[c.mark] = expected[c.mark] == ' ' ? 'x' : ' ';
    EXPECT_EQ(testing::read_file(t.files.items() / "t.md"), expected);
    ASSERT_TRUE(call_command(t.app, "toggle_task", {{"id", "t"}, {"index", c.index}}));
    // Ticked again: back as it was (a capital X comes back as the x this program writes).
    std::string twice = c.text;
    if (twice[c.mark] != ' ') twice[c.mark] = 'x';
    EXPECT_EQ(testing::read_file(t.files.items() / "t.md"), twice);
  }
}

}  // namespace
}  // namespace pebblenook
