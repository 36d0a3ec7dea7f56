/*
 * Pins the exact text render_item_markdown produces, then reads that text back to see what
 * survives. full_record fills the fields with awkward but acceptable values and serves both the
 * exact text test and the lossless round trip. A table switches single fields on a nearly empty
 * record to show when a line is left out. The last test goes the other way and writes values the
 * writer lets through but the reader drops or repairs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "markdown/item_file.h"

namespace pebblenook {
namespace {

// The 500 ms at the end are there to show that written times are cut to whole seconds.
constexpr int64_t MARCH_5_2024_14_07_09_500 = 1709647629500;

ItemFile full_record() {
  ItemFile item;
  item.kind = "bookmark";
  // A \x escape in C++ takes in every hex digit that follows it, so the spaces after \x01 and \x7f
  // matter when this text is edited.
  item.title = "Say \"hi\" \\ \x01 / \x7f é\t\n";
  item.url = "https://example.com/a?b=c";
  item.description = "Line one\r\nline two\b\f";
  item.content = "# Heading\n\nBody text.";
  item.note = "my note";
  item.tags = "work ideas";
  item.image_file = "1700000000000000000.png";
  item.image_url = "https://example.com/p.png";
  item.video = "https://www.youtube.com/embed/x";
  item.colors = {"#aabbcc", "#FFFFFF"};
  item.summary = {"first point", "second, with comma"};
  item.status = "unread";
  item.progress = 0.5;
  item.spaces = {"space-1", "space-2"};
  item.file = "doc.pdf";
  item.ocr = "recognised";
  item.favorite = true;
  item.created_at = MARCH_5_2024_14_07_09_500;
  // The second entry spans two lines; its indented line belongs to "source" and must stay attached
  // to it.
  item.extra_lines = {"author: someone", "source: x\n  # indented"};
  return item;
}

TEST(ItemWriter, WritesEveryFieldInFixedOrderWithExactEscapes) {
  EXPECT_EQ(render_item_markdown(full_record()),
            "---\n"
            "kind: bookmark\n"
            "title: \"Say \\\"hi\\\" \\\\ \\u0001 / \x7f é\\t\\n\"\n"
            "url: \"https://example.com/a?b=c\"\n"
            "description: \"Line one\\r\\nline two\\b\\f\"\n"
            "tags: [\"work\",\"ideas\"]\n"
            "image: \"assets/1700000000000000000.png\"\n"
            "colors: [\"#aabbcc\",\"#FFFFFF\"]\n"
            "image_url: \"https://example.com/p.png\"\n"
            "video: \"https://www.youtube.com/embed/x\"\n"
            "note: \"my note\"\n"
            "ocr: \"recognised\"\n"
            "summary: [\"first point\",\"second, with comma\"]\n"
            "favorite: true\n"
            "status: unread\n"
            "progress: 0.500\n"
            "spaces: [\"space-1\",\"space-2\"]\n"
            "file: \"assets/doc.pdf\"\n"
            "created: 2024-03-05T14:07:09Z\n"
            "author: someone\n"
            "source: x\n  # indented\n"
            "---\n"
            "# Heading\n\nBody text.\n");
}

TEST(ItemWriter, EmptyRecordWritesFourLines) {
  ItemFile item;
  item.kind = "note";
  // Zero is a real time, 1970-01-01, and not a sign for "no date", so the created line is still
  // written.
  item.created_at = 0;
  EXPECT_EQ(render_item_markdown(item), "---\nkind: note\ncreated: 1970-01-01T00:00:00Z\n---\n");
}

TEST(ItemWriter, OptionalLinesFollowTheirValues) {
  // Progress gets a line only when it is above zero, is capped at one and has three decimals: 1.7
  // and infinity give 1.000, 0.12345 gives 0.123, and NaN gives no line. The writer does not
  // normalise tags, so the two spaces in "a  b" leave an empty entry between them.
  struct Case {
    const char* name;
    // The lambdas capture nothing, which is what allows them to convert to a plain function
    // pointer.
    void (*set)(ItemFile&);
    const char* line;  // the line between kind and created, or "" for none
  } cases[] = {
      {"ocr present and empty", [](ItemFile& i) { i.ocr = ""; }, "ocr: \"\"\n"},
      {"ocr absent", [](ItemFile& i) { i.ocr.reset(); }, ""},
      {"progress half", [](ItemFile& i) { i.progress = 0.5; }, "progress: 0.500\n"},
      {"progress over one", [](ItemFile& i) { i.progress = 1.7; }, "progress: 1.000\n"},
      {"progress full", [](ItemFile& i) { i.progress = 1; }, "progress: 1.000\n"},
      {"progress rounds", [](ItemFile& i) { i.progress = 0.12345; }, "progress: 0.123\n"},
      {"progress zero", [](ItemFile& i) { i.progress = 0; }, ""},
      {"progress negative", [](ItemFile& i) { i.progress = -0.5; }, ""},
      {"progress not a number", [](ItemFile& i) { i.progress = std::nan(""); }, ""},
      {"progress infinite", [](ItemFile& i) { i.progress = std::numeric_limits<double>::infinity(); },
       "progress: 1.000\n"},
      {"favorite false", [](ItemFile& i) { i.favorite = false; }, ""},
      {"tags split at every space", [](ItemFile& i) { i.tags = "a  b"; }, "tags: [\"a\",\"\",\"b\"]\n"},
      {"control characters", [](ItemFile& i) { i.note = "\x1f\x7f\x0b"; }, "note: \"\\u001f\x7f\\u000b\"\n"},
  };
  for (const auto& c : cases) {
    ItemFile item;
    item.kind = "note";
    // created_at is not set by any row, so each expected text ends with the 1970 line of its
    // default, 0.
    c.set(item);
    EXPECT_EQ(render_item_markdown(item),
              std::string("---\nkind: note\n") + c.line + "created: 1970-01-01T00:00:00Z\n---\n")
        << c.name;
  }
}

// What a read of a written file gives back: the writer and the reader agree on every field.
TEST(ItemWriter, RoundTripKeepsTheRecord) {
  const ItemFile item = full_record();
  // The CRLF inside the description survives because it is written as \r\n escapes within quotes;
  // in the content it would be reduced to a line feed.
  ItemFile back = parse_item_markdown(render_item_markdown(item), 0);
  EXPECT_EQ(back.created_at, MARCH_5_2024_14_07_09_500 - 500);  // whole seconds only
  back.created_at = item.created_at;
  EXPECT_EQ(back.kind, item.kind);
  EXPECT_EQ(back.title, item.title);
  EXPECT_EQ(back.url, item.url);
  EXPECT_EQ(back.description, item.description);
  EXPECT_EQ(back.content, item.content);
  EXPECT_EQ(back.note, item.note);
  EXPECT_EQ(back.tags, item.tags);
  EXPECT_EQ(back.image_file, item.image_file);
  EXPECT_EQ(back.image_url, item.image_url);
  EXPECT_EQ(back.video, item.video);
  EXPECT_EQ(back.colors, item.colors);
  EXPECT_EQ(back.summary, item.summary);
  EXPECT_EQ(back.status, item.status);
  EXPECT_EQ(back.progress, item.progress);
  EXPECT_EQ(back.spaces, item.spaces);
  EXPECT_EQ(back.file, item.file);
  EXPECT_EQ(back.ocr, item.ocr);
  EXPECT_EQ(back.favorite, item.favorite);
  EXPECT_EQ(back.extra_lines, item.extra_lines);
  // And a second write gives the same bytes.
  EXPECT_EQ(render_item_markdown(back), render_item_markdown(item));
}

TEST(ItemWriter, RoundTripDropsWhatTheReaderRefuses) {
  // The writer passes these values on and the reader decides. "#abc" is too short and "#12345g"
  // has a letter outside hex, so one colour is left, with its case kept. Empty list entries go, as
  // do the unknown status and the video without https. The unknown kind turns into bookmark.
  ItemFile item;
  item.kind = "video";
  item.url = "https://example.com";
  item.content = "\n  body  \n";
  item.tags = "Work #work Ideas";
  item.colors = {"#abc", "#12345g", "#A1b2C3"};
  item.spaces = {"", "s"};
  item.summary = {"", "point"};
  item.video = "http://example.com/v";
  item.status = "later";
  // One millisecond before 1970 rounds down to the second before it, which reads back as -1000.
  // Cutting toward zero would give 0 instead. The fallback of 42 shows that the time really came
  // from the created line.
  item.created_at = -1;
  const ItemFile back = parse_item_markdown(render_item_markdown(item), 42);
  EXPECT_EQ(back.kind, "bookmark");
  EXPECT_EQ(back.content, "body");
  EXPECT_EQ(back.tags, "work ideas");
  EXPECT_EQ(back.colors, std::vector<std::string>{"#A1b2C3"});
  EXPECT_EQ(back.spaces, std::vector<std::string>{"s"});
  EXPECT_EQ(back.summary, std::vector<std::string>{"point"});
  EXPECT_EQ(back.video, "");
  EXPECT_EQ(back.status, "");
  EXPECT_EQ(back.created_at, -1000);  // 1969-12-31T23:59:59Z
  EXPECT_FALSE(back.ocr.has_value());
}

}  // namespace
}  // namespace pebblenook
