#pragma once
// Reading bits of HTML without parsing it: entities, start-tag attributes, case-insensitive
// search. These follow the page scans' own rules, not the HTML standard's tokenizer.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pebblenook::web {

// Decodes &lt; &gt; &amp; &quot; &apos; &#39; &nbsp; (as a plain space) and numeric references
// (&#65; &#x41;) in one pass; anything else, and a ";" more than 11 bytes after the "&", is kept.
std::string decode_html_entities(std::string_view text);

// The attributes of one start tag, given the text between the tag name and the closing ">":
// names ASCII-lower-cased, values as written (quotes removed, no entity decoding), repeats kept.
std::vector<std::pair<std::string, std::string>> tag_attributes(std::string_view tag_text);

// Splits at runs of Unicode white space and joins the pieces with one space.
std::string collapse_white_space(std::string_view text);

// Position of the first ASCII case-insensitive match of `needle` (ASCII) at or after `from`.
size_t find_ascii_ci(std::string_view text, std::string_view needle, size_t from = 0);

// Makes text valid UTF-8, each invalid sequence becoming U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace pebblenook::web
