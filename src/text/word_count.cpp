#include "text/word_count.h"

#include "text/unicode.h"

namespace pebblenook::text {

int64_t count_words(std::string_view body) {
  int64_t words = 0;
  bool in_word = false;
  for (size_t i = 0; i < body.size();) {
    unsigned char c = static_cast<unsigned char>(body[i]);
    bool space;
    if (c < 0x80) {
      // ASCII needs no property lookup; most bodies are mostly ASCII.
      space = c == ' ' || (c >= 0x09 && c <= 0x0d);
      ++i;
    } else {
      space = is_white_space(next_char(body, i));
    }
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

}  // namespace pebblenook::text
