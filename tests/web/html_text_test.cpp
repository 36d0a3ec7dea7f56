/*
 * Checks the small HTML readers that work on text without building a document: entity decoding,
 * attribute splitting, tag scanning, case-blind search and UTF-8 repair. Tables pin the plain
 * rules. The tag scanner is then compared, on thousands of generated pages, with a simple
 * reference built from find_ascii_ci and tag_attributes, and a large page checks that it stays
 * fast. An error in tag_attributes would affect the reference too, so its own table matters for
 * both.
 */
#include "web/html_text.h"

#include <gtest/gtest.h>

#include <random>

#include "web/tag_scan.h"

namespace pebblenook::web {
namespace {

TEST(DecodeHtmlEntities, Table) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Tom &amp; Jerry", "Tom & Jerry"},
      {"&lt;b&gt; &quot;q&quot; &apos;a&#39;", "<b> \"q\" 'a'"},
      {"&LT; &eacute;", "&LT; &eacute;"},
      {"&#65;&#x41;&#X41;", "AAA"},
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
      {"&#xD800; &#x110000; &#;&#x;", "&#xD800; &#x110000; &#;&#x;"},
      {"& alone", "& alone"},
      {"&amp without", "&amp without"},
      {"a&nbsp;b", "a b"},
      {"&averyverylongname;", "&averyverylongname;"},
      {"&#000000065;", "A"},               // a name of ten bytes still counts
      {"&#0000000065;", "&#0000000065;"},  // eleven do not
      {"&amp;lt;", "&lt;"},                // one pass only
      {"&&amp;", "&&"},
      {"&;", "&;"},
      {"no entities", "no entities"},
  };
  // An entity that isn't recognized is copied unchanged, not dropped. Names are case-sensitive, so
  // "&LT;" stays, and so do numbers that are no character: D800 is a surrogate and 110000 lies
  // just past the last code point, 10FFFF.
  for (const auto& c : cases) EXPECT_EQ(decode_html_entities(c.in), c.out) << c.in;
}

TEST(TagAttributes, Table) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* in;
    Pairs out;
  } cases[] = {
      {" NAME=Description CONTENT=x/y", {{"name", "Description"}, {"content", "x/y"}}},
      {" content= \"text\"", {{"content", ""}, {"\"text\"", ""}}},
      {" content = \"text\"", {{"content", ""}, {"\"text\"", ""}}},
      {" checked", {{"checked", ""}}},
      {" content=\"unclosed value", {{"content", "unclosed value"}}},
      {" a='x\"y' b=\"p'q\"/", {{"a", "x\"y"}, {"b", "p'q"}}},
      {"/ =x=y", {{"x", "y"}}},
      {" a=b=c", {{"a", "b=c"}}},
      {" a=1 a=2", {{"a", "1"}, {"a", "2"}}},
      {"\u00a0property=og:title\u2003content=T", {{"property", "og:title"}, {"content", "T"}}},
      {" x=", {{"x", ""}}},
      {"", {}},
  };
  // A space after "=" ends the value as empty, so a quoted text behind it becomes a name of its
  // own. An unclosed quote runs to the end, repeated names are all kept in order, and Unicode
  // spaces separate attributes like plain ones.
  for (const auto& c : cases) EXPECT_EQ(tag_attributes(c.in), c.out) << c.in;
}

// The page scans must read every tag exactly as tag_attributes reads that tag's text; this is
// that reading done the slow way.
std::vector<TagValues> scan_reference(std::string_view text, std::string_view tag,
                                      const std::vector<std::vector<std::string_view>>& groups,
                                      std::vector<std::vector<std::string>>& storage) {
  std::vector<TagValues> out;
  size_t pos = 0;
  while ((pos = find_ascii_ci(text, tag, pos)) != std::string_view::npos) {
    // The next search starts right behind the tag name, not behind ">", so a "<meta" inside an
    // unclosed tag is counted as a tag as well.
    pos += tag.size();
    size_t end = text.find('>', pos);
    if (end == std::string_view::npos) end = text.size();
    // The pairs from tag_attributes are gone after the loop below, so values are copied into a row
    // owned by the caller. The views in the result last only as long as `storage`.
    storage.emplace_back(groups.size());
    TagValues values;
    for (const auto& [name, value] : tag_attributes(text.substr(pos, end - pos))) {
      for (size_t g = 0; g < groups.size(); ++g) {
        bool wanted = std::find(groups[g].begin(), groups[g].end(), name) != groups[g].end();
        // The first attribute of a group wins: for {"name", "property"}, a tag with property=a
        // name=b gives "a".
        if (wanted && !values[g]) {
          storage.back()[g] = value;
          values[g] = storage.back()[g];
        }
      }
    }
    out.push_back(values);
  }
  return out;
}

TEST(ScanTags, AgreesWithTagAttributesOnOverlappingTags) {
  // Pages built from fragments that make tags overlap, quotes open and close across tags, and
  // ">" come rarely.
  const char* fragments[] = {"<meta", "<META",    " ",      "  ",        "/",       "=",  "\"",
                             "'",     ">",        "name",   "property",  "content", "=x", "=\"a b\"",
                             "='c'",  "og:title", "\u00a0", "<metadata", "<me"};
  const std::vector<std::vector<std::string_view>> groups = {{"name", "property"}, {"content"}};
  // The fixed seed yields the same pages on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int page = 0; page < 3000; ++page) {
    std::string text;
    int n = 1 + rng() % 40;
    for (int i = 0; i < n; ++i) text += fragments[rng() % std::size(fragments)];
    std::vector<std::vector<std::string>> storage;
    // A page has at most 40 fragments and each starts at most one tag, so 64 rows are enough and
    // the vector never has to grow.
    storage.reserve(64);
    auto want = scan_reference(text, "<meta", groups, storage);
    std::vector<TagValues> got;
    scan_tags(text, "<meta", groups, [&](const TagValues& v) { got.push_back(v); });
    // Equal sizes are asserted first because the loop below indexes `want` by the length of `got`.
    ASSERT_EQ(got.size(), want.size()) << text;
    for (size_t i = 0; i < got.size(); ++i)
      for (size_t g = 0; g < groups.size(); ++g) ASSERT_EQ(got[i][g], want[i][g]) << text << " tag " << i;
  }
}

TEST(ScanTags, PageOfUnclosedTagsIsReadInOnePass) {
  // Every tag runs to the end of the text; reading each one whole would take hours.
  const std::string fragment = "<meta name=\"k\" content=v ";
  std::string page;
  size_t written = 0;
  // The fragment is 25 bytes long, so 41944 copies are needed to reach 1 MiB.
  for (; page.size() < 1024 * 1024; ++written) page += fragment;
  size_t tags = 0;
  std::optional<std::string_view> first_content;
  scan_tags(page, "<meta", {{"name", "property"}, {"content"}}, [&](const TagValues& v) {
    if (tags++ == 0) first_content = v[1];
  });
  EXPECT_EQ(tags, written);
  EXPECT_EQ(first_content, "v");
}

TEST(FindAsciiCi, FindsAnyCase) {
  EXPECT_EQ(find_ascii_ci("ab</HeAd>", "</head"), 2u);
  EXPECT_EQ(find_ascii_ci("abc", "abcd"), std::string_view::npos);
  // The search starts at index 2, past the start of "META" at 1, so the next match is the
  // lower-case one at 5.
  EXPECT_EQ(find_ascii_ci("xMETAmeta", "meta", 2), 5u);
}

TEST(ToValidUtf8, ReplacesBrokenSequences) {
  // The literals are split because a hex escape takes in every hex digit after it: "\xFFb" would
  // be read as one escape.
  EXPECT_EQ(to_valid_utf8("a\xFF"
                          "b\xC3"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  EXPECT_EQ(to_valid_utf8("\xC0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong
  EXPECT_EQ(to_valid_utf8("caf\xC3\xA9"), "caf\xC3\xA9");
}

}  // namespace
}  // namespace pebblenook::web
