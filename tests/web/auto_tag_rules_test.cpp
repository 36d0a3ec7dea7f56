/*
 * Checks how tagging rules are kept as a JSON list in rules.json and how they turn a page's
 * address, title and text into one space-separated tag string. The storage tests give save_rules
 * and load_rules a temporary directory of their own, so no rules pass from one test to the next,
 * and they compare both the returned value and what is on disk. The matching test is a table in
 * which each row brings its own rules.
 */
#include "web/auto_tag_rules.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace pebblenook {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(RulesFile, WritesTwoSpaceIndentedJsonAndReadsItBack) {
  TempDir dir;
  std::vector<Rule> rules = {{"site", "example.com", "#Dev, code"}, {"text", "ünïcode \"q\"", ""}};
  ASSERT_TRUE(save_rules(dir.str(), rules));
  EXPECT_EQ(read_file(dir / "rules.json"),
            "[\n  {\n    \"field\": \"site\",\n    \"contains\": \"example.com\",\n    \"tags\": \"#Dev, code\"\n  },\n"
            "  {\n    \"field\": \"text\",\n    \"contains\": \"ünïcode \\\"q\\\"\",\n    \"tags\": \"\"\n  }\n]");
  auto loaded = load_rules(dir.str());
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, rules);
  // A successful save must not leave its temporary name behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "rules.json.tmp"));

  // Saving an empty list over the two earlier rules must replace the content with "[]", not remove
  // the file or keep the old rules.
  ASSERT_TRUE(save_rules(dir.str(), {}));
  EXPECT_EQ(read_file(dir / "rules.json"), "[]");
}

TEST(RulesFile, AbsentFileIsNoRulesAndOtherFormsAreRead) {
  TempDir dir;
  auto none = load_rules(dir.str());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // A rule may also be a list of texts in the order field, contains, tags. Whatever is absent
  // becomes empty, an unknown key is ignored even with a number as its value, and an empty list
  // still yields a rule.
  write_file(dir / "rules.json", R"([["url", "github"], {"tags": "x", "extra": 5}, []])");
  auto loaded = load_rules(dir.str());
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, (std::vector<Rule>{{"url", "github", ""}, {"", "", "x"}, {"", "", ""}}));
}

TEST(RulesFile, BrokenFilesAreReportedAndLeftAsTheyAre) {
  const char* broken[] = {
      R"({"field": "site"})",                    // an object, not a list
      R"([{"field": "site", "field": "url"}])",  // a key twice
      R"([{"field": 5}])",                       // not a text
      R"([["a", "b", "c", "d"]])",               // too many texts
      "[{\"field\": ",                           // cut off
  };
  for (const char* text : broken) {
    TempDir dir;
    write_file(dir / "rules.json", text);
    auto loaded = load_rules(dir.str());
    ASSERT_FALSE(loaded) << text;
    // With position 0, rfind can match only at the very start, so this is a prefix test. The
    // detail inside the parentheses differs per case and is left open.
    EXPECT_EQ(loaded.error().rfind((dir / "rules.json").string() + " couldn't be read (", 0), 0u) << loaded.error();
    EXPECT_TRUE(loaded.error().ends_with("); it was left as is")) << loaded.error();
    EXPECT_EQ(read_file(dir / "rules.json"), text);
  }
}

TEST(RulesFile, UnreadableFileAsksToTryAgain) {
  TempDir dir;
  // A directory under the file's name exists but can't be read as a file, which sets this case
  // apart from an absent one.
  std::filesystem::create_directory(dir / "rules.json");
  auto loaded = load_rules(dir.str());
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().ends_with("; try again in a moment")) << loaded.error();
}

TEST(MatchingRuleTags, Cases) {
  struct Case {
    const char* name;
    std::vector<Rule> rules;
    const char *url, *title, *text, *expected;
  } cases[] = {
      {"site rule, capitals and spaces, subdomain",
       {{"site", "  Example.COM ", "#Dev, code"}},
       "https://blog.example.com/post",
       "",
       "",
       "dev code"},
      {"blank contains never matches", {{"text", "   ", "never"}}, "https://a.com", "anything", "", ""},
      {"Title with a capital acts as text",
       {{"Title", "needle", "found"}},
       "https://a.com",
       "",
       "a NEEDLE here",
       "found"},
      {"title rule ignores the text", {{"title", "needle", "found"}}, "https://a.com", "plain", "needle", ""},
      {"title rule matches the title", {{"title", "needle", "found"}}, "https://a.com", "The Needle", "", "found"},
      {"text rule sees the title too", {{"text", "needle", "found"}}, "https://a.com", "needle", "", "found"},
      {"url rule is lower-cased", {{"url", "/Docs/", "docs"}}, "https://a.com/DOCS/x", "", "", "docs"},
      {"inside longer words", {{"text", "cat", "cats"}}, "", "", "concatenate", "cats"},
      {"repeats dropped in rule order",
       {{"text", "a", "dev Zed"}, {"site", "a.com", "Dev"}},
       "https://a.com",
       "",
       "a",
       "dev zed"},
  };
  // In the last row the first rule gives "dev" and "zed"; the second rule's "Dev" is lower-cased
  // to "dev", is already there and adds nothing.
  for (const auto& c : cases) EXPECT_EQ(matching_rule_tags(c.rules, c.url, c.title, c.text), c.expected) << c.name;
}

}  // namespace
}  // namespace pebblenook
