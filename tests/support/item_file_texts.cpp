// Texts for the item file stability fuzz: built from the pieces that matter to the reader.
#include "support/item_file_texts.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <random>

#include "markdown/item_file.h"
#include "text/unicode.h"

namespace pebblenook::testing {
namespace {

// Both parses of a text get this same value, so a difference between the two records cannot come
// from the fallback argument.
constexpr int64_t FALLBACK = 1'700'000'000'000;  // whole seconds, as every "created" line is

// A text as a C string literal, so a failing case can be pasted into a test.
std::string escaped(const std::string& text) {
  std::string out = "\"";
  // Bytes are taken as unsigned so that those from 0x80 up land in the hex branch instead of
  // comparing as negative. A hex escape is followed by a closing and a reopening quote, because
  // C++ reads as many hex digits as follow: byte 0x01 before "a" must print as "\x01""a", or it
  // would read back as the single escape \x01a.
  for (unsigned char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else if (c == '"' || c == '\\')
      (out += '\\') += static_cast<char>(c);
    else if (c < 0x20 || c >= 0x7f)
      out += fmt::format("\\x{:02x}\"\"", c);
    else
      out += static_cast<char>(c);
  }
  return out + "\"";
}

}  // namespace

std::string item_file_drift(const std::string& text) {
  const ItemFile first = parse_item_markdown(text, FALLBACK);
  // The input itself is never compared with this text: a writer may normalise what it was given,
  // and drift counts only from the first written form on.
  const std::string written = render_item_markdown(first);
  const ItemFile second = parse_item_markdown(written, FALLBACK);
  const std::string again = render_item_markdown(second);
  if (first == second && written == again) return {};
  return "input:   " + escaped(text) + "\nwritten: " + escaped(written) + "\nagain:   " + escaped(again);
}

namespace {

// Texts built from the pieces that matter to the reader: keys it knows and does not know, every
// value form, comments, indentation, blank lines, stray closing lines, carriage returns,
// byte-order marks and characters that need escaping.
class ItemFileTexts {
 public:
  // One engine feeds every draw, so a text depends on all the draws before it: text 500 of a seed
  // is reached only by generating the 500 before it. Adding an option to a list, or a draw
  // anywhere, changes the later texts of every seed. The order in which the operands of + draw is
  // left to the compiler, so a seed may give other texts elsewhere.
  explicit ItemFileTexts(uint64_t seed) : rng_(seed) {}

  std::string text() {
    std::string out;
    if (one_in(20)) out += "\xEF\xBB\xBF";
    // The fence is left out one time in ten. The form without a line end glues the next piece to
    // it, giving a first line such as "---kind: x".
    if (!one_in(10)) out += pick({"---\n", "---\n", "---\r\n", "--- \n", "---"});
    for (size_t n = below(12); n > 0; --n) out += line();
    if (!one_in(8)) out += pick({"---\n", "---  \n", "---\r\n", "---"});
    for (size_t n = below(6); n > 0; --n) out += body_line();
    return out;
  }

 private:
  std::string line() {
    // Two of the eight draws give noise or a free word as key; the other six take a name from
    // key(). Keys are drawn independently, so one text can repeat a key.
    switch (below(8)) {
      case 0: return pick({"# a comment", "  indented: x", "\t- item", "-", "", "no colon here", " ", "#"}) + eol();
      case 1: return word() + ":" + pick({"", " "}) + value() + eol();
      default: return key() + ":" + pick({" ", "", "  ", "\t"}) + value() + eol();
    }
  }
  std::string key() {
    return pick({"kind",     "url",       "title", "description", "note",    "tags",     "image",
                 "colors",   "image_url", "video", "ocr",         "summary", "favorite", "status",
                 "progress", "spaces",    "file",  "created",     " title ", "Title",    "layout"});
  }
  std::string value() {
    switch (below(12)) {
      case 0: return "\"" + chars(8) + "\"";
      case 1: return "'" + chars(6) + "'";
      case 2: return "[" + chars(3) + ", \"" + chars(3) + "\"," + chars(2) + "]";
      // Block forms span several lines and leave the last one open, since line() adds the final
      // line end. The second line is indented deeper than the first, so its extra two spaces
      // belong to the content.
      case 3: return pick({"|", ">-", "|+", ">"}) + eol() + "  " + chars(5) + eol() + "    " + chars(4);
      case 4: return eol() + "  - " + chars(4) + eol() + "  -" + chars(3) + eol() + "  # c";
      case 5:
        // Edge cases of dates: 30 February does not exist, the 1969 time with its offset is 3599
        // seconds after the epoch, and the offsets of the last two push them in UTC into year
        // 10000 and before year 1.
        return pick({"2024-03-01T09:00:00Z", "2024-03-01T09:00:00+02:00", "2024-03-01 09:00-0530", "20240301",
                     "2024-02-30", "1969-12-31T23:59:59-01:00", "9999-12-31T23:59:59-12:00",
                     "0001-01-01T00:00:00+14:00"});
      case 6: return pick({"0.5", "0.2555", "1.7", "-1", "+0.0004", "nan", "1e-3", "0.9995", "1"});
      case 7: return pick({"note", "bookmark", "quote", "Note", "read", "unread", "true", "yes", "1", "True"});
      case 8:
        // In the last list a comma sits inside quotes, so splitting at each comma would find three
        // entries where there are two.
        return pick({"assets/p.png", "assets\\p.png", "../x", "https://e.example/v", "http://e.example/v", "#aabbcc",
                     "[\"#AABBCC\",\"#abc\"]", "[\"a,b\",\"c\"]"});
      case 9: return chars(10);
      default: return word();
    }
  }
  std::string body_line() {
    return pick({"", "---", "text", "  indented", "- [ ] box", "\xC2\xA0", "\xE3\x80\x80", "\xEF\xBB\xBF"}) + chars(4) +
           pick({"\n", "\r\n", "\r\r\n", "\r", " \n", "\t\n"});
  }
  std::string chars(size_t max) {
    // Each non-ASCII piece is a whole UTF-8 sequence, so joining pieces never cuts a character in
    // half. The pieces with a doubled backslash are escape sequences spelled out as text, the last
    // one naming a lone surrogate.
    static const std::vector<std::string> pieces = {
        "a",        "Z",   "0",       " ",       "\"", "\\", "/",  ":",    "#",    "-", "[", "]",        ",",
        "'",        "|",   ">",       "{",       "}",  "\t", "\r", "\x01", "\x7f", "é", "😀", "\xC2\xA0", "\xEF\xBB\xBF",
        "\xC2\x85", "\\n", "\\u00e9", "\\ud800", "---"};
    std::string out;
    // The limit counts pieces, not bytes: chars(8) joins 0 to 8 pieces and can reach 48 bytes.
    for (size_t n = below(max + 1); n > 0; --n) out += pieces[below(pieces.size())];
    return out;
  }
  std::string word() { return pick({"x", "layout", "a b", "k-1", "über", "#tag", "[]", "\"q\""}); }
  std::string eol() { return pick({"\n", "\n", "\n", "\r\n", "\r\r\n"}); }
  std::string pick(std::initializer_list<const char*> options) { return *(options.begin() + below(options.size())); }
  // The distribution includes both ends, hence n - 1. n must be at least 1, as 0 would wrap to the
  // largest size_t; so pick() needs a non-empty list.
  size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  bool one_in(size_t n) { return below(n) == 0; }

  std::mt19937_64 rng_;
};

}  // namespace

// Runs `rounds` texts of the given seed through read, write, read; stops after five drifts.
void expect_stable_item_texts(uint64_t seed, long rounds) {
  ItemFileTexts texts(seed);
  int failures = 0;
  // A skipped text still uses up a round, and ADD_FAILURE does not end the test, so the loop
  // itself has to stop at five.
  for (long i = 0; i < rounds && failures < 5; ++i) {
    const std::string text = texts.text();
    if (!text::is_valid_utf8(text)) continue;  // read_item_file refuses such files
    const std::string drift = item_file_drift(text);
    if (!drift.empty()) {
      ++failures;
      ADD_FAILURE() << "seed " << seed << ", text " << i << "\n" << drift;
    }
  }
}

}  // namespace pebblenook::testing
