// Every command that rewrites an item file keeps the body byte for byte where it does not change
// it: a note holding every kind of Markdown block (tests/fixtures/item_files/every_block_kind.md)
// goes through each of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "library/index_sync.h"
#include "support/command_call.h"
#include "support/test_app.h"

namespace pebblenook {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::call_command;
using testing::read_file;
using testing::write_file;

const std::string ID = "20240301-090000-every-block-kind";

std::string fixture() { return read_file(fs::path(PEBBLENOOK_FIXTURES_DIR) / "item_files" / "every_block_kind.md"); }

// What follows the front matter's closing line.
std::string body_of(const std::string& file) {
  // Starting at 3 skips the opening dashes, and the match may begin at the line break right after
  // them, so an empty front matter is found too. The closing mark is 5 bytes long, hence close +
  // 5.
  const size_t close = file.find("\n---\n", 3);
  return close == std::string::npos ? std::string() : file.substr(close + 5);
}

// Changes the first match alone. A missing text is reported with EXPECT because ASSERT needs a
// function returning void; the text then comes back unchanged.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

struct EveryBlockKind : ::testing::Test {
  testing::TestApp t;
  fs::path file() const { return t.files.items() / (ID + ".md"); }
  // Writes the file, then brings the index in line with it, so that a command starts from a
  // matching file and row. The lock goes at the end of the call, before a command runs.
  void put(const std::string& text) {
    write_file(file(), text);
    auto locked = t.state.lock();
    auto listing = scan_item_files(t.files.items().string());
    ASSERT_TRUE(listing);
    ASSERT_TRUE(sync_index_with_files(locked.library(), *listing));
  }
};

TEST_F(EveryBlockKind, CommandsThatRewriteTheFileKeepTheBody) {
  const std::string original = fixture();
  const std::string body = body_of(original);
  // body_of gives an empty string when it finds no closing line, and two empty bodies would
  // compare equal; this makes sure there is a body to compare.
  ASSERT_NE(body.find("<!-- a comment"), std::string::npos);
  struct Case {
    const char* name;
    std::function<Result<nlohmann::ordered_json>(App&)> run;
    // The body after the command: unchanged, except that toggle_task may alter one box's mark.
    std::string expected_body;
  } cases[] = {
      {"update_item, a new title",
       [](App& app) {
         return call_command(app, "update_item", {{"id", ID}, {"patch", {{"title", "Renamed"}}}});
       },
       body},
      {"update_item, favourite",
       [](App& app) {
         return call_command(app, "update_item", {{"id", ID}, {"patch", {{"favorite", true}}}});
       },
       body},
      {"toggle_task, the first box drawn",
       [](App& app) {
         return call_command(app, "toggle_task", {{"id", ID}, {"index", 0}});
       },
       replaced(body, "- [ ] open task", "- [x] open task")},
      {"toggle_task, the second box drawn",
       [](App& app) {
         return call_command(app, "toggle_task", {{"id", ID}, {"index", 1}});
       },
       replaced(body, "- [x] done task", "- [ ] done task")},
      {"edit_items",
       [](App& app) {
         return call_command(app, "edit_items", {{"ids", {ID}}, {"edit", {{"add_tags", "new"}, {"favorite", true}}}});
       },
       body},
      {"rename_tag",
       [](App& app) {
         return call_command(app, "rename_tag", {{"from", "fixture"}, {"to", "sample"}});
       },
       body},
      {"apply_rules",
       [](App& app) {
         // The rule matches a word from the note's text, so that apply_rules has a tag to add; if
         // set_rules fails, its error is returned in place of the second call's.
         auto set = call_command(app, "set_rules",
                                 {{"rules", {{{"field", "text"}, {"contains", "footnote"}, {"tags", "notes"}}}}});
         return set ? call_command(app, "apply_rules") : set;
       },
       body},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one app and one file, so the former case's changes are overwritten first.
    put(original);
    auto r = c.run(t.app);
    ASSERT_TRUE(r) << r.error();
    const std::string after = read_file(file());
    EXPECT_NE(after, original);  // the command did write
    EXPECT_EQ(body_of(after), c.expected_body);
  }
}

TEST_F(EveryBlockKind, RewritesThatChangeNothingGiveTheSameBytes) {
  const std::string original = fixture();
  put(original);
  // Writes the title the file already has, so a rewrite must reproduce the front matter byte for
  // byte as well.
  ASSERT_TRUE(call_command(t.app, "update_item", {{"id", ID}, {"patch", {{"title", "Every block kind"}}}}));
  EXPECT_EQ(read_file(file()), original);

  // No box beyond the two drawn ones: the look-alikes in the comment and the HTML block are text.
  auto beyond = call_command(t.app, "toggle_task", {{"id", ID}, {"index", 2}});
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error(), "That checkbox isn't there anymore");
  EXPECT_EQ(read_file(file()), original);

  // The round trip through the trash must give back the same id and the same bytes.
  auto trashed = call_command(t.app, "trash_items", {{"ids", {ID}}});
  ASSERT_TRUE(trashed) << trashed.error();
  ASSERT_TRUE(call_command(t.app, "restore_item", {{"id", ID}}));
  EXPECT_EQ(read_file(file()), original);
}

TEST_F(EveryBlockKind, ASaveMergedIntoTheItemKeepsItsBody) {
  const std::string original = replaced(fixture(), "kind: note\n", "kind: bookmark\n");
  // The fixture is a note; as a bookmark with this address, it is what the save below finds as a
  // duplicate. Both edits are in the front matter, so the body is still the fixture's.
  put(replaced(original, "tags: [", "url: \"https://example.com/every\"\ntags: ["));
  json item = {{"kind", "bookmark"}, {"url", "https://example.com/every"}, {"note", "seen again"}, {"tags", "later"}};
  auto saved = call_command(t.app, "save_item", {{"item", item}});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ((*saved)["duplicate"], true);
  const std::string after = read_file(file());
  EXPECT_NE(after.find("note: \"seen again\""), std::string::npos) << after;
  EXPECT_EQ(body_of(after), body_of(original));
}

}  // namespace
}  // namespace pebblenook
