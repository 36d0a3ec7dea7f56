// Front-matter values as people and other tools write them: plain, quoted, JSON, YAML-style blocks
// and lists. Reading never fails; whatever cannot be understood is taken as it stands.
#include "markdown/item_file.h"
#include "markdown/json_text.h"
#include "markdown/lines.h"
#include "text/unicode.h"

namespace pebblenook {
namespace {

// The separator goes before every line but the first, blank ones included, so "a", "" and "b"
// joined with ", " give "a, , b".
std::string join(const std::vector<std::string>& lines, std::string_view separator, bool trim_each) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += separator;
    out += trim_each ? text::trim(lines[i]) : std::string_view(lines[i]);
  }
  return out;
}

// Removes every quote at either end, not just one pair. The result still points into the caller's
// text.
std::string_view strip_all(std::string_view s, char quote) {
  while (!s.empty() && s.front() == quote) s.remove_prefix(1);
  while (!s.empty() && s.back() == quote) s.remove_suffix(1);
  return s;
}

}  // namespace

// Splits a value into its first line, trimmed, and the lines below it, which keep their
// indentation. Both are copied, so the value does not depend on rest staying alive.
FrontMatterValue front_matter_value(std::string_view rest) {
  FrontMatterValue value;
  std::vector<std::string_view> lines = split_lines(rest);
  if (lines.empty()) return value;
  value.head = std::string(text::trim(lines[0]));
  for (size_t i = 1; i < lines.size(); ++i) value.continuation.emplace_back(lines[i]);
  return value;
}

// The first characters of head choose the form. Only the block marks "|" and ">" use the
// continuation lines: "|" keeps their line breaks, ">" folds them into one line.
std::string parse_string_value(std::string_view head, const std::vector<std::string>& continuation) {
  if (head.empty()) return {};
  if (head == "|" || head == "|-" || head == "|+") return std::string(text::trim(join(continuation, "\n", true)));
  if (head == ">" || head == ">-" || head == ">+") return std::string(text::trim(join(continuation, " ", true)));
  if (head.front() == '\'') {
    std::string_view inner = strip_all(head, '\'');
    std::string out;
    out.reserve(inner.size());
    for (size_t i = 0; i < inner.size(); ++i) {
      out += inner[i];
      // A doubled quote inside the text stands for one: in it''s the first is copied and the
      // second skipped, giving it's.
      if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
    }
    return out;
  }
  if (head.front() == '"') {
    // Decoding comes first so that escapes are resolved; text that does not decode keeps its
    // backslashes and only loses the outer quotes.
    if (auto decoded = read_json_text(head)) return std::move(*decoded);
    return std::string(strip_all(head, '"'));
  }
  return std::string(head);
}

std::vector<std::string> parse_list_value(std::string_view head, const std::vector<std::string>& continuation) {
  std::vector<std::string> entries;
  if (head.size() > 1 && head.front() == '[' && head.back() == ']') {
    std::string_view inner = head.substr(1, head.size() - 2);
    // Split at every comma, quoted or not: a tag or colour never holds one.
    for (;;) {
      const size_t comma = inner.find(',');
      entries.push_back(parse_string_value(text::trim(inner.substr(0, comma)), {}));
      // Must leave before the prefix is removed: npos + 1 wraps to 0, so the last entry would be
      // read forever. Empty entries stay, so "a,,b" gives three.
      if (comma == std::string_view::npos) break;
      inner.remove_prefix(comma + 1);
    }
    return entries;
  }
  // A head without brackets is a list of one, and the continuation lines are then ignored.
  if (!head.empty()) {
    entries.push_back(parse_string_value(head, {}));
    return entries;
  }
  for (const auto& line : continuation) {
    std::string_view item = text::trim(line);
    if (!item.starts_with('-')) continue;  // comments and blank lines
    entries.push_back(parse_string_value(text::trim(item.substr(1)), {}));
  }
  return entries;
}

}  // namespace pebblenook
