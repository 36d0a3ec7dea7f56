/*
 * Small text scans for pulling pieces out of HTML without building a tree. Each one makes a single
 * forward walk over a view and returns new strings or an offset, so the input is never changed and
 * no state outlives a call. Malformed references are kept as they stand, not reported as errors.
 */
#include "web/html_text.h"

#include <optional>

#include "text/unicode.h"
#include "web/attribute_reader.h"

namespace pebblenook::web {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The character a reference name stands for, or nothing.
std::optional<std::string> entity_value(std::string_view name) {
  if (name.size() < 2) return std::nullopt;
  if (name == "lt") return "<";
  if (name == "gt") return ">";
  if (name == "amp") return "&";
  if (name == "quot") return "\"";
  if (name == "apos" || name == "#39") return "'";
  if (name == "nbsp") return " ";
  if (name[0] != '#') return std::nullopt;
  std::string_view digits = name.substr(1);
  int radix = 10;
  if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
    digits.remove_prefix(1);
    radix = 16;
  }
  if (digits.empty()) return std::nullopt;
  uint32_t value = 0;
  for (char c : digits) {
    if (radix == 10 ? !is_digit(c) : !is_hex(c)) return std::nullopt;
    int d = is_digit(c) ? c - '0' : ascii_lower(c) - 'a' + 10;
    value = value * radix + d;
    // Testing after each digit also prevents overflow: the largest value kept is 0x10FFFF, and
    // sixteen times that plus 15 still fits in 32 bits. For "#x41" the steps are 4, then 4 * 16 +
    // 1 = 65, the letter A.
    if (value > 0x10FFFF) return std::nullopt;
  }
  // Surrogates aren't characters and have no valid UTF-8 form.
  if (value >= 0xD800 && value <= 0xDFFF) return std::nullopt;
  std::string out;
  text::append_utf8(out, value);
  return out;
}

}  // namespace

std::string decode_html_entities(std::string_view text) {
  if (text.find('&') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '&') {
      out += text[i++];
      continue;
    }
    // The ";" must be among the 11 bytes after the "&": a name of at most 10 bytes.
    size_t semi = text.substr(i + 1, 11).find(';');
    if (semi != std::string_view::npos) {
      if (auto value = entity_value(text.substr(i + 1, semi))) {
        out += *value;
        // `semi` counts from the byte after the "&", so 2 covers the "&" and the ";". For "&lt;"
        // semi is 2 and i moves by 4. Decoded output is never read again, so "&amp;lt;" becomes
        // "&lt;".
        i += semi + 2;
        continue;
      }
    }
    // Only the "&" is passed over, so in "&&lt;" the second one still gets its own try.
    out += '&';
    ++i;
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> tag_attributes(std::string_view tag_text) {
  std::vector<std::pair<std::string, std::string>> out;
  detail::ScanningFinder finder(tag_text, 0, tag_text.size());
  size_t q = detail::skip_separators(tag_text, 0, tag_text.size());
  while (q < tag_text.size()) {
    auto step = detail::read_attribute(tag_text, q, tag_text.size(), finder);
    if (step.has_attribute) {
      std::string name(tag_text.substr(step.name_begin, step.name_end - step.name_begin));
      for (char& c : name) c = ascii_lower(c);
      out.emplace_back(std::move(name),
                       std::string(tag_text.substr(step.value_begin, step.value_end - step.value_begin)));
    }
    // Moves on even when the step gave no attribute; the loop ends once the position reaches the
    // end of the text.
    q = detail::skip_separators(tag_text, step.next, tag_text.size());
  }
  return out;
}

std::string collapse_white_space(std::string_view text) {
  std::string out;
  for (const auto& piece : text::split_white_space(text)) {
    if (!out.empty()) out += ' ';
    out += piece;
  }
  return out;
}

// An empty needle matches at `from`, even at the very end of the text. A needle longer than the
// text finds nothing.
size_t find_ascii_ci(std::string_view text, std::string_view needle, size_t from) {
  if (needle.empty()) return from <= text.size() ? from : std::string_view::npos;
  const char first_lower = ascii_lower(needle[0]);
  for (size_t i = from; i + needle.size() <= text.size(); ++i) {
    if (ascii_lower(text[i]) != first_lower) continue;
    // The first byte has already matched, so comparison starts at the second.
    size_t k = 1;
    while (k < needle.size() && ascii_lower(text[i + k]) == ascii_lower(needle[k])) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

std::string to_valid_utf8(std::string_view bytes) { return text::to_well_formed(bytes); }

}  // namespace pebblenook::web
