/*
 * Extracts summary points from a model's answer by walking it line by line. Both searches take a
 * byte offset and return the text found with the offset of the following line, which the caller
 * passes back in to continue. Bullets are collected first, and plain lines serve only when there
 * are none.
 */
#include "markdown/summary_points.h"

#include <algorithm>

#include "text/unicode.h"

namespace pebblenook {
namespace {

// The line starting at from (without its line break) and where the next one starts; none at the
// end of the answer.
std::optional<std::pair<std::string_view, size_t>> line_at(std::string_view answer, size_t from) {
  if (from >= answer.size()) return std::nullopt;
  size_t end = answer.find('\n', from);
  size_t next = end == std::string_view::npos ? answer.size() : end + 1;
  std::string_view line = answer.substr(from, (end == std::string_view::npos ? answer.size() : end) - from);
  if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::pair{line, next};
}

std::optional<std::string_view> bullet_of(std::string_view line) {
  line = text::trim(line);
  // No space is needed after the mark, so "-5 degrees" gives "5 degrees", and "**Bold** text"
  // loses just its first asterisk.
  for (std::string_view mark : {"*", "-", "\u2022"})
    if (line.starts_with(mark)) return text::trim(line.substr(mark.size()));
  size_t stop = line.find(". ");
  if (stop == std::string_view::npos) return std::nullopt;
  // "12. Foo" gives "Foo", but "Version 2. Foo" is no point, as letters precede its first ". ".
  if (!std::all_of(line.begin(), line.begin() + stop, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return text::trim(line.substr(stop + 2));
}

}  // namespace

std::optional<FoundText> next_bullet_point(std::string_view answer, size_t from) {
  while (auto line = line_at(answer, from)) {
    // Moving on before the line is judged keeps a rejected line from being read again forever.
    from = line->second;
    auto point = bullet_of(line->first);
    if (point && !point->empty()) return FoundText{std::string(*point), from};
  }
  return std::nullopt;
}

std::optional<FoundText> next_nonempty_line(std::string_view answer, size_t from) {
  while (auto line = line_at(answer, from)) {
    from = line->second;
    std::string_view trimmed = text::trim(line->first);
    if (!trimmed.empty()) return FoundText{std::string(trimmed), from};
  }
  return std::nullopt;
}

std::vector<std::string> summary_points(std::string_view answer) {
  std::vector<std::string> points;
  for (auto found = next_bullet_point(answer, 0); found; found = next_bullet_point(answer, found->next))
    points.push_back(std::move(found->text));
  // Once a single bullet is found, lines without a mark, such as an introduction, are left out.
  if (points.empty())
    for (auto found = next_nonempty_line(answer, 0); found; found = next_nonempty_line(answer, found->next))
      points.push_back(std::move(found->text));
  if (points.size() > MAX_SUMMARY_POINTS) points.resize(MAX_SUMMARY_POINTS);
  return points;
}

}  // namespace pebblenook
