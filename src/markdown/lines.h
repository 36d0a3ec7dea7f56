#pragma once
// Lines of a text: split at each line feed, a carriage return ending a line dropped, and no empty
// last line after a final line feed.
#include <string_view>
#include <vector>

namespace pebblenook {

inline std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

}  // namespace pebblenook
