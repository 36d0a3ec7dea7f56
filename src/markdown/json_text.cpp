/*
 * Writes strings and string lists as JSON onto the end of a caller's buffer, and reads them back.
 * The list writer runs each entry through the string writer, so both escape alike. The readers
 * leave parsing to nlohmann with exceptions off, and answer malformed text and a wrong type alike
 * with nothing.
 */
#include "markdown/json_text.h"

#include <nlohmann/json.hpp>

namespace pebblenook {

void append_json_text(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  for (char ch : text) {
    // A plain char may be signed: a UTF-8 byte such as 0xC3 would then be negative, pass the test
    // below 0x20 and be escaped.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void append_json_list(std::string& out, const std::vector<std::string>& entries) {
  out += '[';
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i) out += ',';
    append_json_text(out, entries[i]);
  }
  out += ']';
}

namespace {
// nlohmann skips a byte-order mark before the value; a front-matter value holding one is not JSON.
bool starts_with_bom(std::string_view text) { return text.starts_with("\xEF\xBB\xBF"); }
}  // namespace

std::optional<std::string> read_json_text(std::string_view text) {
  if (starts_with_bom(text)) return std::nullopt;
  auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  // A failed parse gives a discarded value, which is not a string either, so this one test covers
  // both cases.
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

std::optional<std::vector<std::string>> read_json_text_list(std::string_view text) {
  if (starts_with_bom(text)) return std::nullopt;
  auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!value.is_array()) return std::nullopt;
  std::vector<std::string> entries;
  entries.reserve(value.size());
  for (auto& entry : value) {
    // One entry of another type refuses the whole list, while "[]" is a valid empty list.
    if (!entry.is_string()) return std::nullopt;
    entries.push_back(entry.get<std::string>());
  }
  return entries;
}

}  // namespace pebblenook
