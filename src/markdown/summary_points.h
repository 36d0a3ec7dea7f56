#pragma once
// The points of a summary that the local model wrote: it is asked for bullet lines, and answers
// with bullets, numbered lines or plain sentences.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pebblenook {

inline constexpr size_t MAX_SUMMARY_POINTS = 5;

struct FoundText {
  std::string text;
  size_t next = 0;  // where the search for the following one starts
};

// Lines end at a line feed; a carriage return just before it goes with it. Each line is trimmed
// of white space. A line that starts with "*", "-" or "•" gives the rest after that mark; a line
// whose first ". " has only ASCII digits (or nothing) before it gives the rest after that ". ".
// The point is trimmed, and an empty one is passed over. None after the last line.
std::optional<FoundText> next_bullet_point(std::string_view answer, size_t from);
// The next line that is not empty once trimmed, trimmed.
std::optional<FoundText> next_nonempty_line(std::string_view answer, size_t from);

// Every bullet point of the answer, or, when it has none, every non-empty line; at most
// MAX_SUMMARY_POINTS, the first ones.
std::vector<std::string> summary_points(std::string_view answer);

}  // namespace pebblenook
