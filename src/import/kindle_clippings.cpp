// "My Clippings.txt": blocks separated by a line of ten "=", each a title line ("Title (Author)"),
// a metadata line ("- Your Highlight on page 3 | Added on Friday, 5 January 2018 10:07:03 PM")
// and the clipped text.
#include "import/kindle_clippings.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "markdown/item_file.h"
#include "text/unicode.h"

namespace pebblenook::import {

namespace {

constexpr std::string_view kSeparator = "==========";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Gives at least one line, even for an empty block. A "\r" is dropped only where a "\n" follows
// it, so "a\r\nb" gives "a" and "b"; the views point into the caller's text.
std::vector<std::string_view> split_lines(std::string_view block) {
  std::vector<std::string_view> lines;
  while (true) {
    const size_t end = block.find('\n');
    std::string_view line = block.substr(0, end);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    block.remove_prefix(end + 1);
  }
  return lines;
}

struct TitleLine {
  std::string title;
  std::string author;
};

// "Title (Author)": the author is the last parenthesised part, so a title may hold " (" itself.
TitleLine read_title_line(std::string_view line) {
  // A byte order mark left in front would make the file's first title differ from later ones of
  // the same book, and its notes would not attach.
  line = text::trim(line);
  while (line.substr(0, kByteOrderMark.size()) == kByteOrderMark) line.remove_prefix(kByteOrderMark.size());
  // "Sea (Part 1) (A. Writer)" gives the title "Sea (Part 1)" and the author "A. Writer"; a line
  // not ending in ")" is all title.
  const size_t open = line.rfind(" (");
  if (open == std::string_view::npos || line.empty() || line.back() != ')') return {std::string(line), {}};
  return {std::string(text::trim(line.substr(0, open))),
          std::string(text::trim(line.substr(open + 2, line.size() - 1 - (open + 2))))};
}

// Splits at white space and commas and lower-cases, so "Friday, 5 January" gives "friday", "5",
// "january" and "5,2018" gives two tokens.
std::vector<std::string> date_tokens(std::string_view date) {
  std::vector<std::string> tokens;
  for (const std::string& word : text::split_white_space(date)) {
    std::string_view rest = word;
    while (!rest.empty()) {
      const size_t comma = rest.find(',');
      // A comma at the front would give an empty token, so it is only skipped.
      if (comma != 0) tokens.push_back(text::to_lower(rest.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return tokens;
}

std::optional<int64_t> month_number(std::string_view token) {
  static constexpr std::array<std::string_view, 12> kMonths = {"january",   "february", "march",    "april",
                                                               "may",       "june",     "july",     "august",
                                                               "september", "october",  "november", "december"};
  for (size_t i = 0; i < kMonths.size(); ++i)
    if (token == kMonths[i]) return static_cast<int64_t>(i + 1);
  return std::nullopt;
}

// The "Added on ..." date of a metadata line, read as UTC; the day and year may stand either side
// of the month name, and a 12-hour clock is recognised by its "am"/"pm" token.
std::optional<int64_t> added_on_ms(std::string_view metadata) {
  const size_t at = metadata.rfind("Added on");
  if (at == std::string_view::npos) return std::nullopt;
  const std::vector<std::string> tokens = date_tokens(metadata.substr(at + 8));
  std::optional<int64_t> month;
  std::vector<int64_t> numbers;
  // Points into tokens, which must stay unchanged while this is in use.
  const std::string* time = nullptr;
  bool pm = false, am = false;
  for (const std::string& token : tokens) {
    if (!month) month = month_number(token);
    if (auto n = parse_plain_integer(token)) numbers.push_back(*n);
    if (!time && token.find(':') != std::string::npos) time = &token;
    pm = pm || token == "pm";
    am = am || token == "am";
  }
  if (!month || numbers.size() < 2) return std::nullopt;
  // The first two whole numbers count, day before year: "5 January 2018" and "January 5, 2018"
  // both give 5 and 2018.
  const int64_t day = numbers[0], year = numbers[1];
  // Parts the text lacks stay 0: "10:07" has no seconds, and a date with no time token means
  // midnight.
  std::array<int64_t, 3> clock = {0, 0, 0};
  if (time) {
    size_t filled = 0;
    std::string_view rest = *time;
    while (filled < clock.size()) {
      const size_t colon = rest.find(':');
      if (auto n = parse_plain_integer(rest.substr(0, colon))) clock[filled++] = *n;
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  // 10 pm becomes 22 and 12 am becomes 0, while 12 pm stays 12.
  if (pm && clock[0] < 12)
    clock[0] += 12;
  else if (am && clock[0] == 12)
    clock[0] = 0;
  // A minus sign would vanish in the date text below and turn "-5" into a valid 5.
  if (day < 0 || year < 0 || clock[0] < 0 || clock[1] < 0 || clock[2] < 0) return std::nullopt;
  return parse_date_ms(
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", year, *month, day, clock[0], clock[1], clock[2]));
}

}  // namespace

// Walks the blocks in file order, since a note finds its highlight only as the entry added just
// before it.
std::vector<ImportEntry> read_kindle_clippings(std::string_view text) {
  std::vector<ImportEntry> entries;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(kSeparator, start);
    // A last block without a closing separator is still read; start then passes the end of the
    // text and the loop stops.
    if (end == std::string_view::npos) end = text.size();
    const std::string_view block = text::trim(text.substr(start, end - start));
    start = end + kSeparator.size();

    if (block.empty()) continue;
    const std::vector<std::string_view> lines = split_lines(block);
    // Trimming the block took its trailing blank lines, so a clipping without text, such as a
    // bookmark, has only two lines left.
    if (lines.size() < 3) continue;
    std::string body;
    for (size_t i = 2; i < lines.size(); ++i) {
      if (i > 2) body += '\n';
      body += lines[i];
    }
    // Removes the blank line that stands between the metadata and the text; line breaks inside the
    // passage stay.
    std::string passage(text::trim(body));
    if (passage.empty()) continue;
    TitleLine title = read_title_line(lines[0]);

    // Only the titles are compared. A note that comes first, or after another book's entry, falls
    // through and becomes a quote of its own.
    if (text::to_lower(lines[1]).find("your note") != std::string::npos && !entries.empty() &&
        entries.back().title == title.title) {
      std::string& note = entries.back().note;
      // Further notes on the same highlight are added after a blank line.
      note = note.empty() ? passage : note + "\n\n" + passage;
      continue;
    }
    ImportEntry entry;
    entry.kind = "quote";
    entry.title = std::move(title.title);
    entry.description = std::move(title.author);
    entry.content = std::move(passage);
    entry.tags = "kindle";
    // Stays empty when the metadata line has no readable date; the entry is kept all the same.
    entry.created = added_on_ms(lines[1]);
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace pebblenook::import
