#include <gtest/gtest.h>

#include <string>

#include "markdown/item_file.h"
#include "support/thread_cpu_clock.h"

namespace pebblenook {
namespace {

TEST(TextRules, NormalizeTags) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"#Work, ideas, work #Ideas2", "work ideas ideas2"},
      {"a,b,,c", "a b c"},
      {"##deep # #", "deep"},
      {"x\u00a0y\u3000z\tw\nv", "x y z w v"},  // every White_Space character splits
      {"a#b", "a#b"},                          // only leading "#" go
      {"ÉCOLE école", "école"},
      {"\u0130stanbul", "i\u0307stanbul"},  // full lower-casing
      {"", ""},
      {" , # ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_tags(c.in), c.out) << c.in;
}

// Tags arrive from the extension and from imports without a bound on their number: 100,000 of
// them, each given three times in other spellings, cost a linear amount of work, not a search of
// the tags kept so far per tag (about 30 s of processor time at this size).
TEST(TextRules, NormalizeTagsOfAHundredThousandTags) {
  std::string in, expected;
  for (int i = 0; i < 100'000; ++i) in += "T" + std::to_string(i) + ",";
  for (int i = 0; i < 100'000; ++i) in += " #t" + std::to_string(i) + " ##T" + std::to_string(99'999 - i);
  for (int i = 0; i < 100'000; ++i) expected += (i ? " t" : "t") + std::to_string(i);
  const int64_t before = testing::thread_cpu_ns();
  const std::string out = normalize_tags(in);
  const int64_t used = testing::thread_cpu_ns() - before;
  EXPECT_EQ(out, expected);
  EXPECT_LT(used, 1'000'000'000) << "processor time in ns";
}

TEST(TextRules, IsPlainFileName) {
  struct Case {
    std::string name;
    bool plain;
  } cases[] = {
      {"20240305-140709-hello", true},
      {"photo.png", true},
      {"..hidden", true},
      {"a..b", true},
      {"é ✓ file", true},
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"a\\b", false},
      {"c:x", false},
      {"tab\there", false},
      {std::string("nul\0x", 5), false},
      {"del\x7f", false},
      {"c1\u0085", false},
      {"c1\u009f", false},
      {"\u00a0ok", true},
      {"bad\xff", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_plain_file_name(c.name), c.plain) << c.name;
}

TEST(TextRules, AssetRelativePath) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"assets/photo.png", "photo.png"},
      {"assets\\photo.png", "photo.png"},
      {"photo.png", "photo.png"},
      {"../photo.png", ""},
      {"..\\photo.png", ""},
      {"assets/sub/photo.png", ""},
      {"/etc/passwd", ""},
      {"assets/", ""},
      {"assets/..", ""},
      {"Assets/photo.png", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(asset_relative_path(c.in), c.out) << c.in;
}

TEST(TextRules, ParseStringValue) {
  struct Case {
    std::string head;
    std::vector<std::string> continuation;
    std::string out;
  } cases[] = {
      {"", {"ignored"}, ""},
      {"plain text", {"ignored"}, "plain text"},
      {"|", {"  one  ", "", "  two"}, "one\n\ntwo"},
      {"|-", {"a", "b"}, "a\nb"},
      {"|+", {"a"}, "a"},
      {">", {"  one", "two  ", ""}, "one two"},
      {">-", {"a", "b"}, "a b"},
      {">+", {}, ""},
      {"'single'", {}, "single"},
      {"'''tripled'''", {}, "tripled"},
      {"'it''s'", {}, "it's"},
      {"\"json \\\"quoted\\\" \\u0041\"", {}, "json \"quoted\" A"},
      {"\"\"", {}, ""},
      {"\"open", {}, "open"},
      {"\"\"\"x\"\"\"", {}, "x"},
      {"\"a\"\t", {}, "a"},
      {"\"raw\ttab\"", {}, "raw\ttab"},  // a raw control character is not JSON
      {"| not a block", {"x"}, "| not a block"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_string_value(c.head, c.continuation), c.out) << c.head;
}

TEST(TextRules, ParseListValue) {
  using List = std::vector<std::string>;
  struct Case {
    std::string head;
    List continuation;
    List out;
  } cases[] = {
      {"[a, 'b', \"c\"]", {}, {"a", "b", "c"}},
      {"[\"a,b\"]", {}, {"a", "b\""}},  // commas split even inside quotes
      {"[]", {}, {""}},
      {"[ ]", {}, {""}},
      {"[", {}, {"["}},
      {"[a", {}, {"[a"}},
      {"single", {"  - ignored"}, {"single"}},
      {"", {"  - one", "  # comment", "", "not a dash", "  -  'two'  ", "-"}, {"one", "two", ""}},
      {"", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_list_value(c.head, c.continuation), c.out) << c.head;
}

TEST(TextRules, FrontMatterValue) {
  const FrontMatterValue value = front_matter_value("  head  \n  - a\r\n\n  # c");
  EXPECT_EQ(value.head, "head");
  EXPECT_EQ(value.continuation, (std::vector<std::string>{"  - a", "", "  # c"}));
  EXPECT_EQ(front_matter_value("").head, "");
  EXPECT_TRUE(front_matter_value("").continuation.empty());
}

}  // namespace
}  // namespace pebblenook
