/*
 * Feeds item text to parse_item_markdown and checks the record that comes out, and in several
 * tests the text render_item_markdown makes from it. Fixture files cover whole records, while the
 * tables in the tests below pin single rules for line ends, quoting, lists, numbers and dates. The
 * second argument of the parser is the creation time to use when the text gives none, so the tests
 * pass a recognisable value there. record_json turns a record into JSON so that two records can be
 * compared in one step.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "markdown/item_file.h"
#include "support/temp_dir.h"

namespace pebblenook {
namespace {

// In milliseconds; the writer prints it as 2023-11-14T22:13:20Z, which the line end test expects.
constexpr int64_t FALLBACK = 1700000000000;

// The record's fields that differ from an empty record, keyed by field name.
nlohmann::json record_json(const ItemFile& item) {
  // The crlf flag is left out of this JSON, which is what lets a CRLF text and its LF twin compare
  // equal below. A field added to the record must be added here too, or the fixtures will not
  // notice it.
  nlohmann::json j = nlohmann::json::object();
  auto text = [&](const char* key, const std::string& value) {
    if (!value.empty()) j[key] = value;
  };
  auto list = [&](const char* key, const std::vector<std::string>& value) {
    if (!value.empty()) j[key] = value;
  };
  text("kind", item.kind);
  text("url", item.url);
  text("title", item.title);
  text("description", item.description);
  text("content", item.content);
  text("note", item.note);
  text("tags", item.tags);
  text("image_file", item.image_file);
  text("image_url", item.image_url);
  text("video", item.video);
  list("colors", item.colors);
  list("summary", item.summary);
  text("status", item.status);
  if (item.progress != 0) j["progress"] = item.progress;
  list("spaces", item.spaces);
  text("file", item.file);
  // Unlike the plain strings, an ocr value that is present but empty still gets its key, because
  // absent and empty are different states.
  if (item.ocr) j["ocr"] = *item.ocr;
  if (item.favorite) j["favorite"] = true;
  // Written even when it is 0, so every fixture's JSON has to state created_at.
  j["created_at"] = item.created_at;
  if (item.created_offset) j["created_offset"] = *item.created_offset;
  list("extra_lines", item.extra_lines);
  return j;
}

// Each fixture: <name>.md read with the fallback time gives <name>.json, and when
// <name>.rewritten.md exists, writing that record gives exactly those bytes.
TEST(ItemReader, Fixtures) {
  const std::filesystem::path folder = std::filesystem::path(PEBBLENOOK_FIXTURES_DIR) / "item_files";
  int cases = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const auto path = entry.path();
    // Expected outputs share the folder and the .md extension. For "a.rewritten.md" the stem is
    // "a.rewritten", whose own extension is ".rewritten", so it is not taken as an input.
    if (path.extension() != ".md" || path.stem().extension() == ".rewritten") continue;
    ++cases;
    const std::string name = path.stem().string();
    SCOPED_TRACE(name);
    const ItemFile item = parse_item_markdown(testing::read_file(path), FALLBACK);
    const auto expected = nlohmann::json::parse(testing::read_file(folder / (name + ".json")));
    // Comparing the dumps gives a readable difference by line. It is also stricter than comparing
    // JSON values: a progress of 1.0 prints as "1.0", so a fixture that says 1 does not match.
    EXPECT_EQ(record_json(item).dump(2), expected.dump(2));
    const auto rewritten = folder / (name + ".rewritten.md");
    if (std::filesystem::exists(rewritten)) {
      EXPECT_EQ(render_item_markdown(item), testing::read_file(rewritten));
    }
  }
  // Without a minimum, a folder with no matching files would pass with nothing checked.
  EXPECT_GE(cases, 5);
}

TEST(ItemReader, ByteOrderMarksAndCrLfReadLikePlainFile) {
  const std::string plain = "---\nkind: quote\ntitle: \"T\"\ntags: [a]\nx: y\n---\nline one\nline two\n";
  std::string windows;
  for (char c : plain) windows += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const ItemFile a = parse_item_markdown(plain, FALLBACK);
  const std::string written = render_item_markdown(a);
  std::string written_windows;
  for (char c : written) written_windows += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // The inputs are CRLF, one byte order mark before CRLF, and two marks before LF. The first two
  // end with the windows text and must be written back with CRLF; the third must come back with
  // LF. In no case does a mark reach the record or the written text.
  for (const std::string& text : {windows, "\xEF\xBB\xBF" + windows, "\xEF\xBB\xBF\xEF\xBB\xBF" + plain}) {
    const ItemFile b = parse_item_markdown(text, FALLBACK);
    EXPECT_EQ(record_json(b), record_json(a));
    // Written back with the line ends it was read with.
    EXPECT_EQ(render_item_markdown(b), text.ends_with(windows) ? written_windows : written);
  }
  EXPECT_EQ(a.content, "line one\nline two");
  EXPECT_EQ(a.extra_lines, std::vector<std::string>{"x: y"});
}

// A file keeps the line ends most of its lines have; a rewrite gives every line that end.
TEST(ItemReader, LineEndsOfMostLinesAreWrittenBack) {
  // The third text has four CRLF ends and one bare LF, so CRLF wins and the LF line is changed to
  // match. The fourth is the reverse, with one CRLF among five ends. In the fifth, the lone
  // carriage return inside "a\rb" is no line end and stays. A text without any line end counts as
  // LF.
  for (const auto& [text, crlf, body] : std::vector<std::tuple<std::string, bool, std::string>>{
           {"---\nkind: note\n---\na\nb\n", false, "a\nb\n"},
           {"---\r\nkind: note\r\n---\r\na\r\nb", true, "a\r\nb\r\n"},
           {"---\r\nkind: note\r\n---\r\na\nb\r\n", true, "a\r\nb\r\n"},
           {"---\nkind: note\n---\r\na\nb\n", false, "a\nb\n"},
           {"---\r\r\nkind: note\r\n---\r\na\rb\r\n", true, "a\rb\r\n"},
           {"no line end at all", false, "no line end at all\n"},
       }) {
    const ItemFile item = parse_item_markdown(text, FALLBACK);
    EXPECT_EQ(item.crlf, crlf) << ::testing::PrintToString(text);
    const std::string e = crlf ? "\r\n" : "\n";
    // Every row expects the same header, even the text without front matter: its kind defaults to
    // note and its time is FALLBACK. The body gains a final line end if it had none.
    EXPECT_EQ(render_item_markdown(item),
              "---" + e + "kind: note" + e + "created: 2023-11-14T22:13:20Z" + e + "---" + e + body)
        << ::testing::PrintToString(text);
  }
}

// Carriage returns go only where a line feed follows them, every one of the run.
TEST(ItemReader, CarriageReturnsGoOnlyBeforeALineFeed) {
  // In "a\r\rb\r\n\r\nc\r" the pair after "a" stays, since "b" follows it. The last carriage
  // return has no line feed after it either, but goes because the content is trimmed at its ends.
  for (const auto& [body, content] : std::vector<std::pair<std::string, std::string>>{
           {"a\r\nb", "a\nb"},
           {"a\r\r\r\nb\r\r\nc", "a\nb\nc"},
           {"a\rb\r\rc", "a\rb\r\rc"},
           {"a\r\rb\r\n\r\nc\r", "a\r\rb\n\nc"},
           {"plain\ntext", "plain\ntext"},
       })
    EXPECT_EQ(parse_item_markdown("---\r\nkind: note\r\n---\r\n" + body, FALLBACK).content, content)
        << ::testing::PrintToString(body);
}

// A quoted value counts as quoted only when it is well formed as a whole. Otherwise just the outer
// quotes that are there are dropped and the rest is kept literally, so "a" trailing becomes a"
// trailing and a bad escape keeps its backslash. Progress is clamped to 0 through 1, so 7 gives 1
// and -3 gives 0, while text that is not entirely a finite number gives 0.
TEST(ItemReader, SingleFieldValues) {
  struct Case {
    std::string front_matter;  // between the "---" lines
    // Selects one of the branches in the loop below. A new field name needs its own branch there,
    // or actual stays empty whatever was parsed.
    std::string field;
    std::string expected;
  } cases[] = {
      // tags in three spellings
      {"tags: [Work, #ideas]", "tags", "work ideas"},
      {"tags: Work ideas", "tags", "work ideas"},
      {"tags:\n  - Work\n  - ideas", "tags", "work ideas"},
      {"tags: []", "tags", ""},
      {"tags: [a]\ntags: b", "tags", "b"},
      // favourite flags are exact
      {"favorite: True", "favorite", "false"},
      {"favorite: true", "favorite", "true"},
      {"favorite: yes", "favorite", "true"},
      {"favorite: 1", "favorite", "true"},
      {"favorite: \"true\"", "favorite", "true"},
      {"favorite: no", "favorite", "false"},
      // quoting
      {"title: 'It''s'", "title", "It's"},
      {"title: \"never closed", "title", "never closed"},
      {"title: \"a\" trailing", "title", "a\" trailing"},
      {"title: \"bad \\q escape\"", "title", "bad \\q escape"},
      {"title: \"\\u00e9\\ud83d\\ude00\"", "title", "é😀"},
      {"title:    spaced   ", "title", "spaced"},
      {"title: a: b", "title", "a: b"},
      {"title: first\ntitle: second", "title", "second"},
      {" title : padded key", "title", "padded key"},
      {"Title: wrong case", "title", ""},
      // assets
      {"image: assets\\photo.png", "image_file", "photo.png"},
      {"image: ../photo.png", "image_file", ""},
      {"image: assets/sub/photo.png", "image_file", ""},
      {"image: photo.png", "image_file", "photo.png"},
      {"image: assets/assets/p.png", "image_file", ""},
      // status, video
      {"status: unread", "status", "unread"},
      {"status: Read", "status", ""},
      {"video: https://v.example/1", "video", "https://v.example/1"},
      {"video: HTTPS://v.example/1", "video", ""},
      // progress
      {"progress: 0.25", "progress", "0.25"},
      {"progress: 7", "progress", "1"},
      {"progress: -3", "progress", "0"},
      {"progress: +0.5", "progress", "0.5"},
      {"progress: 1e-1", "progress", "0.1"},
      {"progress: NaN", "progress", "0"},
      {"progress: inf", "progress", "0"},
      {"progress: half", "progress", "0"},
      {"progress: 0.5x", "progress", "0"},
      // kind
      {"kind: Note", "kind", "note"},
      {"kind: pdf", "kind", "pdf"},
      {"kind: video\nurl: https://a", "kind", "bookmark"},
      // summary: JSON first, then the list forms
      {"summary: [\"a, b\", \"c\"]", "summary", "a, b|c"},
      {"summary: [a, b]", "summary", "a|b"},
      {"summary:\n  - one\n  - \n  - two", "summary", "one|two"},
      {"summary: [\"a\"] tail", "summary", "[\"a\"] tail"},
  };
  for (const auto& c : cases) {
    const ItemFile item = parse_item_markdown("---\n" + c.front_matter + "\n---\n", FALLBACK);
    std::string actual;
    if (c.field == "tags") actual = item.tags;
    if (c.field == "favorite") actual = item.favorite ? "true" : "false";
    if (c.field == "title") actual = item.title;
    if (c.field == "image_file") actual = item.image_file;
    if (c.field == "status") actual = item.status;
    if (c.field == "video") actual = item.video;
    if (c.field == "kind") actual = item.kind;
    // The shortest form is printed, so a progress clamped to 1.0 reads "1" in the table.
    if (c.field == "progress") actual = fmt::format("{}", item.progress);
    // Joining with "|" keeps the entry count visible: "a, b|c" is two entries, the first holding a
    // comma.
    if (c.field == "summary")
      for (size_t i = 0; i < item.summary.size(); ++i) actual += (i ? "|" : "") + item.summary[i];
    EXPECT_EQ(actual, c.expected) << c.front_matter;
  }
}

TEST(ItemReader, CreatedFallsBackOnlyWhenNothingParses) {
  // A bare date means midnight UTC. A later line that does not parse leaves an earlier good one in
  // force, so "2024-03-05" followed by "soon" still gives the date, unlike title, where the last
  // line simply wins.
  struct Case {
    std::string front_matter;
    int64_t expected;
  } cases[] = {
      {"created: 2024-03-05T14:07:09Z", 1709647629000},
      {"created: \"2024-03-05\"", 1709596800000},
      {"created: 20240305", FALLBACK},
      {"created: 2024-03-05\ncreated: soon", 1709596800000},
      {"created:", FALLBACK},
      {"", FALLBACK},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_item_markdown("---\n" + c.front_matter + "\n---\n", FALLBACK).created_at, c.expected)
        << c.front_matter;
  EXPECT_EQ(parse_item_markdown("no front matter", 7).created_at, 7);
}

TEST(ItemReader, OcrIsPresentOnlyWithItsKey) {
  // A key with nothing after it counts as present and empty, the same as a quoted empty string;
  // only a missing key leaves the optional unset.
  EXPECT_FALSE(parse_item_markdown("---\nkind: image\n---\n", 0).ocr.has_value());
  EXPECT_EQ(parse_item_markdown("---\nocr: \"\"\n---\n", 0).ocr, std::optional<std::string>(""));
  EXPECT_EQ(parse_item_markdown("---\nocr:\n---\n", 0).ocr, std::optional<std::string>(""));
}

TEST(ItemReader, ContinuationLinesBeforeAnyEntryStandAlone) {
  // Blank, indented and dash lines normally belong to the entry above them. With no entry yet they
  // form one extra line of their own, whose leading "\n" stands for the blank first line, and the
  // kind entry after them is still read.
  const ItemFile item = parse_item_markdown("---\n\n  indented\n- dash\nkind: note\n---\n", 0);
  EXPECT_EQ(item.extra_lines, (std::vector<std::string>{"\n  indented\n- dash"}));
  EXPECT_EQ(item.kind, "note");
}

TEST(ItemReader, EmptyTextIsAnEmptyNote) {
  // An opening "---" that is never closed is not front matter, so it becomes the content. A
  // closing "---" does its job even without a line end after it.
  const ItemFile item = parse_item_markdown("", 5);
  EXPECT_EQ(item.kind, "note");
  EXPECT_EQ(item.content, "");
  EXPECT_EQ(item.created_at, 5);
  EXPECT_EQ(parse_item_markdown("---\n", 5).content, "---");
  EXPECT_EQ(parse_item_markdown("---\n---", 5).content, "");
}

}  // namespace
}  // namespace pebblenook
