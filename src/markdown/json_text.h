#pragma once
// JSON strings as item files hold them: only '"', '\' and control characters are escaped, so
// "/", U+007F and every non-ASCII character stay readable in the file.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pebblenook {

void append_json_text(std::string& out, std::string_view text);
// "[" + the JSON texts joined by "," + "]"
void append_json_list(std::string& out, const std::vector<std::string>& entries);

// One JSON string followed by nothing but white space; nothing when the text is not one.
std::optional<std::string> read_json_text(std::string_view text);
// One JSON array of strings, white space allowed around it; nothing when the text is not one.
std::optional<std::vector<std::string>> read_json_text_list(std::string_view text);

}  // namespace pebblenook
