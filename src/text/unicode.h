#pragma once
// Unicode helpers over UTF-8 text: lengths count characters, white space is the White_Space set.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pebblenook::text {

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view s);

// Decodes the character starting at s[i] and advances i past it. Ill-formed bytes (overlong
// forms, surrogates, values past U+10FFFF, cut-off sequences) decode as U+FFFD, one for each
// maximal ill-formed subpart, as the Unicode standard recommends.
char32_t next_char(std::string_view s, size_t& i);
void append_utf8(std::string& out, char32_t c);
// The text itself when it is well-formed UTF-8, else with next_char's U+FFFD in place of each
// maximal ill-formed subpart.
std::string to_well_formed(std::string_view s);
std::u32string to_u32(std::string_view s);
std::string to_utf8(std::u32string_view s);

bool is_white_space(char32_t c);  // the Unicode White_Space property
bool is_alphabetic(char32_t c);   // the Unicode Alphabetic property
bool is_numeric(char32_t c);      // general category N*
bool is_alphanumeric(char32_t c);

// Characters, not bytes.
size_t char_count(std::string_view s);
// The first n characters.
std::string take_chars(std::string_view s, size_t n);

std::string_view trim(std::string_view s);  // Unicode White_Space at both ends
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

// Full Unicode lower-casing (context-free, as Rust's str::to_lowercase besides final sigma).
std::string to_lower(std::string_view s);

// Splits at every White_Space character; empty pieces are dropped.
std::vector<std::string> split_white_space(std::string_view s);

}  // namespace pebblenook::text
