/*
 * Writes thousands of generated records with render_item_markdown, reads each back with
 * parse_item_markdown and compares the fields. RandomRecords supplies the values from a seeded
 * generator, and the test shapes them so that they lie within what the reader accepts, since it
 * drops or normalises other values. Content is the one field expected to change on the way, and
 * without_crlf together with trimming predicts how. When the content did not change, a second
 * write must also give identical bytes.
 */
#include <gtest/gtest.h>

#include <random>

#include "markdown/item_file.h"
#include "text/unicode.h"

namespace pebblenook {
namespace {

// Random records built from the characters that stress the writer's escapes and the reader's
// line, quote and list rules; each must come back as written.
class RandomRecords {
 public:
  // max_len counts pieces, not bytes or characters, and the result may be empty. Neighbouring
  // pieces can combine, so "\r" followed by "\n" forms a CRLF as well.
  std::string text(size_t max_len) {
    static const char* const pieces[] = {"a",      "Z",      "0",  " ",    "\"",   "\\",   "/", "\n",
                                         "\r",     "\r\n",   "\t", "\x01", "\x1f", "\x7f", "é", "😀",
                                         "\u00a0", "\ufeff", ":",  "#",    "-",    "---",  "[", "]",
                                         ",",      "'",      "''", "|",    ">",    "{",    "}", "\u0085"};
    std::string out;
    const size_t len = pick(max_len + 1);
    for (size_t i = 0; i < len; ++i) out += pieces[pick(std::size(pieces))];
    return out;
  }
  // Entries may be empty, either as drawn or once their commas are removed, so the caller erases
  // the empty ones.
  std::vector<std::string> list(size_t max_entries, bool commas) {
    std::vector<std::string> entries;
    for (size_t n = pick(max_entries + 1); n > 0; --n) {
      std::string entry = text(8);
      if (!commas) std::erase(entry, ',');
      entries.push_back(entry);
    }
    return entries;
  }
  // n must be at least 1: for 0 the unsigned n - 1 would wrap round to the largest value.
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

 private:
  // The fixed seed makes a failing round come up again on the next run. Adding, removing or moving
  // a draw changes the records that follow it.
  std::mt19937_64 rng_{20240305};
};

// As the reader does it: every carriage return directly before a line feed goes.
std::string without_crlf(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    size_t run = i;
    while (run < s.size() && s[run] == '\r') ++run;
    // For "a\r\r\nb", i is 1 and run stops at 3, on the line feed. Setting i to 2 lets the loop's
    // increment land on 3, so the result is "a\nb". In "a\r\rb" the run ends at "b" and both
    // returns are copied.
    if (run > i && run < s.size() && s[run] == '\n') {
      i = run - 1;
      continue;
    }
    out += s[i];
  }
  return out;
}

TEST(ItemRoundTrip, RandomRecordsReadBackAsWritten) {
  RandomRecords random;
  static const char* const kinds[] = {"bookmark", "note", "quote", "image", "pdf"};
  static const char* const statuses[] = {"", "read", "unread"};
  for (int round = 0; round < 3000; ++round) {
    ItemFile item;
    item.kind = kinds[random.pick(5)];
    item.url = random.text(6);
    item.title = random.text(12);
    item.description = random.text(12);
    item.content = random.text(20);
    item.note = random.text(12);
    // The reader gives back normalised tags, so raw text would not compare equal.
    item.tags = normalize_tags(random.text(12));
    item.image_url = random.text(4);
    item.video = random.pick(2) ? "https://v.example/" + random.text(4) : "";
    item.colors = random.pick(2) ? std::vector<std::string>{"#A0b1C2", "#ffffff"} : std::vector<std::string>{};
    item.summary = random.list(3, true);
    // The reader skips empty list entries, so they must not be in the record being compared.
    std::erase(item.summary, "");
    item.spaces = random.list(3, false);
    std::erase(item.spaces, "");
    item.status = statuses[random.pick(3)];
    // The writer prints three decimals. A multiple of 1/1000, such as 0.123, survives that and
    // reads back as the very same double, which the exact comparison below relies on.
    item.progress = static_cast<double>(random.pick(1001)) / 1000;
    item.favorite = random.pick(2);
    if (random.pick(2)) item.ocr = random.text(6);
    // Whole seconds only, because the created line carries no milliseconds.
    item.created_at = static_cast<int64_t>(random.pick(4'000'000'000)) * 1000;
    if (random.pick(2)) item.extra_lines = {"custom: " + std::to_string(round), "other:\n  - x"};

    const std::string written = render_item_markdown(item);
    SCOPED_TRACE(written);
    // The fallback of -1 is never generated above, so a created line that was lost or not
    // understood shows up as a wrong time.
    const ItemFile back = parse_item_markdown(written, -1);
    EXPECT_EQ(back.kind, item.kind);
    EXPECT_EQ(back.url, item.url);
    EXPECT_EQ(back.title, item.title);
    EXPECT_EQ(back.description, item.description);
    // Content is written as plain body text rather than as a quoted value, so its carriage returns
    // and outer whitespace have no escapes to protect them.
    EXPECT_EQ(back.content, text::trim(without_crlf(item.content)));
    EXPECT_EQ(back.note, item.note);
    EXPECT_EQ(back.tags, item.tags);
    EXPECT_EQ(back.image_url, item.image_url);
    EXPECT_EQ(back.video, item.video);
    EXPECT_EQ(back.colors, item.colors);
    EXPECT_EQ(back.summary, item.summary);
    EXPECT_EQ(back.spaces, item.spaces);
    EXPECT_EQ(back.status, item.status);
    EXPECT_EQ(back.progress, item.progress);
    EXPECT_EQ(back.favorite, item.favorite);
    EXPECT_EQ(back.ocr, item.ocr);
    EXPECT_EQ(back.created_at, item.created_at);
    EXPECT_EQ(back.extra_lines, item.extra_lines);
    if (back.content == item.content) {
      EXPECT_EQ(render_item_markdown(back), written);
    }
    // Stops at the first bad record instead of printing thousands of failures with the same cause.
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace pebblenook
