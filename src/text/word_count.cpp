#include "text/word_count.h"

#include <array>
#include <cstdint>

#include "text/unicode.h"

namespace pebblenook::text {

namespace {
// 1 for the ASCII characters with the White_Space property: tab to carriage return, and space.
constexpr std::array<uint8_t, 128> ASCII_WHITE_SPACE = [] {
  std::array<uint8_t, 128> table{};
  for (int c = 0x09; c <= 0x0d; ++c) table[c] = 1;
  table[' '] = 1;
  return table;
}();
}  // namespace

int64_t count_words(std::string_view body) {
  int64_t words = 0;
  unsigned in_word = 0;
  for (size_t i = 0; i < body.size();) {
    unsigned char c = static_cast<unsigned char>(body[i]);
    unsigned space;
    if (c < 0x80) {
      // ASCII needs no property lookup; most bodies are mostly ASCII. A word's start is counted
      // without a branch: where words begin is as good as random to the processor.
      space = ASCII_WHITE_SPACE[c];
      ++i;
    } else {
      space = is_white_space(next_char(body, i)) ? 1 : 0;
    }
    words += (space ^ 1) & (in_word ^ 1);
    in_word = space ^ 1;
  }
  return words;
}

}  // namespace pebblenook::text
