/*
 * Decodes, encodes, classifies and trims UTF-8 text by code point, with ICU supplying character
 * properties and case mapping. next_char is the shared decoder: each call moves the index on by at
 * least one byte and turns ill-formed input into U+FFFD, so the loops built on it end whatever the
 * bytes. append_utf8 is its counterpart for output. is_valid_utf8 makes its own strict check,
 * which lets to_well_formed copy valid text unchanged.
 */
#include "text/unicode.h"

#include <cstdint>
#include <cstring>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace pebblenook::text {

bool is_valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    // Most texts are mostly ASCII: eight bytes without a high bit are passed at once.
    if (uint64_t eight; i + sizeof eight <= s.size()) {
      // memcpy reads from any alignment, and since the mask tests every byte alike, byte order
      // does not matter.
      std::memcpy(&eight, s.data() + i, sizeof eight);
      if ((eight & 0x8080808080808080ULL) == 0) {
        i += sizeof eight;
        continue;
      }
    }
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len;
    char32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      // A continuation byte with no lead before it, or a byte from 0xF8 up.
      return false;
    }
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // The bit patterns alone let too much through: C0 AF decodes to 0x2F, which fits in one byte,
    // and ED A0 80 to the surrogate 0xD800.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

// Needs i < s.size(), which is not checked; leaves i at the start of the next character.
char32_t next_char(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  // The well-formed sequences of Unicode's table 3-7: the first continuation byte's range depends
  // on the lead byte, which rules out overlong forms, surrogates and anything past U+10FFFF.
  size_t need;
  unsigned char lower = 0x80, upper = 0xBF;
  char32_t cp;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    cp = c & 0x0F;
    // After E0 a lower byte would encode something below U+0800, which has a shorter form.
    if (c == 0xE0) lower = 0xA0;
    // ED A0 and above would be surrogates.
    if (c == 0xED) upper = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    cp = c & 0x07;
    if (c == 0xF0) lower = 0x90;
    if (c == 0xF4) upper = 0x8F;
  } else {
    // Stray continuation bytes, C0, C1 and F5 upward are used up one at a time.
    return 0xFFFD;
  }
  // A byte that cannot continue the sequence ends it and is read again as the next character:
  // each maximal ill-formed subpart becomes one U+FFFD.
  for (; need > 0; --need) {
    if (i >= s.size()) return 0xFFFD;
    unsigned char cc = static_cast<unsigned char>(s[i]);
    // i stays on the offending byte: E2 82 41 gives U+FFFD, then "A".
    if (cc < lower || cc > upper) return 0xFFFD;
    // Only the first continuation byte has a narrowed range.
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (cc & 0x3F);
    ++i;
  }
  return cp;
}

std::string to_well_formed(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  // A replacement takes three bytes and may stand for a single bad one, so the result can outgrow
  // the input.
  out.reserve(s.size() + 16);
  for (size_t i = 0; i < s.size();) append_utf8(out, next_char(s, i));
  return out;
}

// c must be a Unicode scalar value, as next_char returns; it is not checked. U+03C2 is written as
// CF 82.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::u32string to_u32(std::string_view s) {
  std::u32string out;
  // There are never more characters than bytes, so this reserve suffices.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) out += next_char(s, i);
  return out;
}

std::string to_utf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) append_utf8(out, c);
  return out;
}

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }
bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }
bool is_numeric(char32_t c) {
  // Wider than the decimal digits: the Roman numeral U+2167 and the fraction U+00BD count as well.
  int32_t gc = u_charType(static_cast<UChar32>(c));
  return gc == U_DECIMAL_DIGIT_NUMBER || gc == U_LETTER_NUMBER || gc == U_OTHER_NUMBER;
}
bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

// Counts the bytes that start a character. On ill-formed text this can differ from the number of
// next_char calls, as stray continuation bytes are skipped.
size_t char_count(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string take_chars(std::string_view s, size_t n) {
  size_t i = 0;
  // Stopping between next_char calls keeps the cut off the middle of a character; a shorter text
  // comes back whole.
  for (size_t k = 0; k < n && i < s.size(); ++k) next_char(s, i);
  return std::string(s.substr(0, i));
}

std::string_view trim_start(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    // Decoding moves a copy, so i still points at the first character to keep when the loop
    // breaks.
    size_t j = i;
    if (!is_white_space(next_char(s, j))) break;
    i = j;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  size_t end = s.size();
  while (end > 0) {
    size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    size_t j = start;
    // Decoding from the found start must end exactly at end. With 20 80 it stops after the space,
    // so the stray byte is not trimmed away with it.
    if (!is_white_space(next_char(s, j)) || j != end) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::string to_lower(std::string_view s) {
  // Fast path: ASCII needs no tables.
  bool ascii = true;
  for (unsigned char c : s)
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  // Full case mapping per character with the root locale, so one character may become several
  // (U+0130 becomes "i" and a combining dot), and no context (final sigma) is applied.
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t c = next_char(s, i);
    // Two units hold any code point, one beyond U+FFFF being a surrogate pair.
    UChar src[2];
    int32_t src_len = 0;
    U16_APPEND_UNSAFE(src, src_len, static_cast<UChar32>(c));
    UChar dst[8];
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = u_strToLower(dst, 8, src, src_len, "", &status);
    // A character that cannot be mapped is kept as it is.
    if (U_FAILURE(status)) {
      append_utf8(out, c);
      continue;
    }
    for (int32_t k = 0; k < n;) {
      UChar32 cp;
      // Joins surrogate pairs again before encoding; written unit by unit they would give
      // ill-formed UTF-8.
      U16_NEXT(dst, k, n, cp);
      append_utf8(out, static_cast<char32_t>(cp));
    }
  }
  return out;
}

std::vector<std::string> split_white_space(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    char32_t c = next_char(s, i);
    if (is_white_space(c)) {
      if (!cur.empty()) out.push_back(std::move(cur));
      // A moved-from string has unspecified contents, so it is emptied before reuse.
      cur.clear();
    } else {
      // Copies the source bytes rather than the decoded character, so ill-formed bytes pass
      // through unchanged.
      cur.append(s.substr(start, i - start));
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

}  // namespace pebblenook::text
