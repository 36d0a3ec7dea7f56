/*
 * Checks the rules for tags, file names, asset paths and front matter values, mostly as tables of
 * input and expected output. The tag tests send the same input through three functions:
 * normalize_tags has no bounds, normalize_tags_bounded answers an error past a bound, and
 * normalize_tags_keeping_first drops what does not fit and counts it. Where the input is within
 * the bounds, all three must agree. The front matter tests cover the split into a head and
 * continuation lines, and how the two are read as a string or a list.
 */
#include <gtest/gtest.h>

#include <string>

#include "markdown/item_file.h"
#include "markdown/tags.h"
#include "support/thread_cpu_clock.h"
#include "text/unicode.h"

namespace pebblenook {
namespace {

// Tags are split at white space and commas, lose their leading "#", are lower-cased and keep the
// order of their first appearance. "#Work, ideas, work #Ideas2" gives three tags, because "#Work"
// and "work" are equal once normalized.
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
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_tags(c.in), c.out) << c.in;
    EXPECT_EQ(normalize_tags_bounded(c.in).value(), c.out) << c.in;
    EXPECT_EQ(normalize_tags_keeping_first(c.in).tags, c.out) << c.in;
  }
}

// Gives t0 to t(count - 1), all different. The prefixes "T" and "#t" give the same tags in other
// spellings, which must count as repeats.
std::string numbered_tags(int count, const std::string& prefix = "t") {
  std::string out;
  for (int i = 0; i < count; ++i) out += (i ? " " : "") + prefix + std::to_string(i);
  return out;
}

// An item holds at most 500 tags of at most 100 characters: the gate refuses past either bound,
// an import keeps the first tags that fit, an item file is read as the user wrote it (normalize_tags).
TEST(TextRules, TagBounds) {
  const std::string long_tag(101, 'x');
  // 101 characters in 202 bytes. The table cuts it to 200 bytes, exactly 100 whole characters, so
  // a bound that counted bytes would refuse that row.
  const std::string long_wide_tag = [] {
    std::string s;
    for (int i = 0; i < 101; ++i) s += "é";
    return s;
  }();
  struct Case {
    std::string name;
    std::string in;
    std::string error;  // of normalize_tags, a prefix; empty when taken
    size_t kept;        // tags that normalize_tags_keeping_first keeps
    size_t left_out;
  } cases[] = {
      {"500 tags", numbered_tags(500), "", 500, 0},
      {"501 tags", numbered_tags(501), TOO_MANY_TAGS, 500, 1},
      {"500 tags, each given three times",
       numbered_tags(500) + " " + numbered_tags(500, "T") + " " + numbered_tags(500, "#t"), "", 500, 0},
      {"100 characters", std::string(100, 'x') + " " + long_wide_tag.substr(0, 200), "", 2, 0},
      {"101 characters", "a " + long_tag + " b",
       "A tag can be at most 100 characters long; “xxxxxxxxxxxxxxxxxxxxxxxx…”", 2, 1},
      {"101 characters of two bytes", long_wide_tag, "A tag can be at most 100 characters long;", 0, 1},
      {"a long tag after the 500th", numbered_tags(500) + " " + long_tag, "A tag can be at most", 500, 1},
  };
  for (const auto& c : cases) {
    auto gate = normalize_tags_bounded(c.in);
    if (c.error.empty()) {
      EXPECT_TRUE(gate) << c.name << ": " << gate.error();
    } else {
      ASSERT_FALSE(gate) << c.name;
      // rfind from position 0 can match only at the very start, which makes this a test for a
      // prefix.
      EXPECT_EQ(gate.error().rfind(c.error, 0), 0u) << c.name << ": " << gate.error();
    }
    const KeptTags kept = normalize_tags_keeping_first(c.in);
    EXPECT_EQ(text::split_white_space(kept.tags).size(), c.kept) << c.name;
    EXPECT_EQ(kept.left_out, c.left_out) << c.name;
    // What the gate takes loses nothing, so keeping the first tags must give the same text.
    if (gate) {
      EXPECT_EQ(kept.tags, *gate) << c.name;
    }
  }
  EXPECT_EQ(text::split_white_space(normalize_tags(numbered_tags(501))).size(), 501u);
  EXPECT_EQ(normalize_tags(long_tag), long_tag);
}

// An item file the user wrote may hold any number of tags: 100,000 of them, each given three
// times in other spellings, cost a linear amount of work, not a search of the tags kept so far per
// tag (about 30 s of processor time at this size).
TEST(TextRules, NormalizeTagsOfAHundredThousandTags) {
  std::string in, expected;
  for (int i = 0; i < 100'000; ++i) in += "T" + std::to_string(i) + ",";
  // Rising "#t" numbers alternate with falling "##T" numbers, so most repeats stand far from the
  // first spelling. The first loop has already given every tag, and it alone sets the expected
  // order.
  for (int i = 0; i < 100'000; ++i) in += " #t" + std::to_string(i) + " ##T" + std::to_string(99'999 - i);
  for (int i = 0; i < 100'000; ++i) expected += (i ? " t" : "t") + std::to_string(i);
  // Processor time rather than elapsed time, so that waiting for a busy machine does not count
  // against the limit of one second.
  const int64_t before = testing::thread_cpu_ns();
  const std::string out = normalize_tags(in);
  const int64_t used = testing::thread_cpu_ns() - before;
  EXPECT_EQ(out, expected);
  EXPECT_LT(used, 1'000'000'000) << "processor time in ns";
  EXPECT_EQ(normalize_tags_bounded(in).error(), TOO_MANY_TAGS);
}

// Names are judged by character, not by byte: U+0085 and U+009F are control characters and
// refused, U+00A0 just after them is taken, and a stray 0xff is not valid UTF-8. The name with a
// NUL needs its length of 5 spelled out, or the string would end at the NUL.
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

// An empty result means refused. One leading "assets" folder is dropped, with either slash but
// only in lower case, and the rest must be a plain file name: "assets/sub/photo.png" fails because
// "sub/photo.png" still holds a slash.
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

// The head decides the form: "|" keeps line breaks, ">" joins the lines with spaces, and quotes
// are taken off. Any other head is the value itself, and the continuation is ignored. With "|"
// each line is trimmed and blank lines at the end go, but one in the middle stays, so "  one  ",
// "", "  two" gives "one\n\ntwo".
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

// A head in brackets is split at commas before quotes are taken off, so ["a,b"] falls into "a and
// b", of which only the first loses its quote. Without the closing bracket the head is a single
// entry. An empty head reads the dash lines instead, where a lone "-" gives an empty entry.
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

// The first line is the head, trimmed. Later lines keep their indentation and blank lines keep
// their place, but the "\r" of a CRLF goes.
TEST(TextRules, FrontMatterValue) {
  const FrontMatterValue value = front_matter_value("  head  \n  - a\r\n\n  # c");
  EXPECT_EQ(value.head, "head");
  EXPECT_EQ(value.continuation, (std::vector<std::string>{"  - a", "", "  # c"}));
  EXPECT_EQ(front_matter_value("").head, "");
  EXPECT_TRUE(front_matter_value("").continuation.empty());
}

}  // namespace
}  // namespace pebblenook
