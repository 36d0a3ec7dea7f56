/*
 * Turns free text into lower-cased words worth counting. SignificantWords::next walks the text by
 * character, cuts it at whatever is_word_char rejects, lower-cases the piece through lower_word
 * and only then applies the length, letter and stop-word tests; count_terms drains it into a map.
 * Because the comparison comes after lower-casing, the entries of the stop-word literal must be
 * lower case too.
 */
#include "text/terms.h"

#include <unicode/uchar.h>

#include "text/unicode.h"

namespace pebblenook {
namespace {

constexpr char32_t CAPITAL_SIGMA = 0x03A3;

bool is_cased(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASED); }
bool is_case_ignorable(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASE_IGNORABLE); }

// Final_Sigma: a cased letter before (skipping case-ignorables) and none after.
bool is_final_sigma(const std::u32string& s, size_t i) {
  bool before = false;
  for (size_t k = i; k-- > 0;) {
    if (is_case_ignorable(s[k])) continue;
    before = is_cased(s[k]);
    break;
  }
  // A sigma with no cased letter before it, such as one standing alone, takes the ordinary small
  // form.
  if (!before) return false;
  for (size_t k = i + 1; k < s.size(); ++k) {
    if (is_case_ignorable(s[k])) continue;
    return !is_cased(s[k]);
  }
  return true;
}

// Keeping the apostrophe lets "don't" stay one piece and match its stop-word entry. The
// typographic apostrophe U+2019 is not a word character and splits.
bool is_word_char(char32_t c) { return c == U'-' || c == U'\'' || text::is_alphanumeric(c); }

// Adjacent literals are joined as they stand, so every line but the last must end in a space or
// two words would fuse. Repeats such as "might" vanish in the set.
const char* const STOP_WORDS_TEXT =
    "a about above after again against all also am an and any are aren't as at be because been before being "
    "below between both but by can can't cannot could couldn't did didn't do does doesn't doing don't down "
    "during each even ever every few for from further get gets got had hadn't has hasn't have haven't having "
    "he her here hers herself him himself his how however i if in into is isn't it it's its itself just let "
    "like made make many may me might more most much must my myself new no nor not now of off often on once "
    "one only or other ought our ours ourselves out over own per really same say says see she should "
    "shouldn't since so some still such than that that's the their theirs them themselves then there "
    "there's these they this those though through thus to too two under until up upon us use used using "
    "very via was wasn't way we well were weren't what when where whether which while who whom whose why "
    "will with within without won't would wouldn't yet you your yours yourself yourselves http https www "
    "com html amp nbsp become becomes became make makes making take takes taking want wants need needs keep "
    "keeps give gives going goes know knows think thinks thing things something anything everything first "
    "last next back lot lots ways part parts time times day days able across along already always another "
    "around away else enough feel feels find finds less little long look looks maybe might often others "
    "perhaps quite rather seem seems sure tell tells toward towards try tries whole yes";

}  // namespace

std::string lower_word(std::string_view word) {
  // These are the UTF-8 bytes of the capital sigma. Without one, context cannot matter and the
  // plain per-character mapping does.
  if (word.find("\xCE\xA3") == std::string_view::npos) return text::to_lower(word);
  std::u32string chars = text::to_u32(word);
  std::string out;
  size_t run_start = 0;
  auto flush = [&](size_t end) {
    out += text::to_lower(text::to_utf8(std::u32string_view(chars).substr(run_start, end - run_start)));
  };
  for (size_t i = 0; i < chars.size(); ++i) {
    if (chars[i] != CAPITAL_SIGMA) continue;
    flush(i);
    // The test looks at the whole original word, not at the run just flushed: in "ΣΑΣ" the first
    // sigma has no letter before it and the last has, giving "σας".
    text::append_utf8(out, is_final_sigma(chars, i) ? U'\u03C2' : U'\u03C3');
    run_start = i + 1;
  }
  flush(chars.size());
  return out;
}

std::optional<std::string> SignificantWords::next() {
  const auto& stops = stop_words();
  while (!done_) {
    // Split off the next piece: the characters up to the next separator.
    size_t start = pos_;
    size_t end = pos_;
    bool separated = false;
    while (pos_ < text_.size()) {
      size_t at = pos_;
      char32_t c = text::next_char(text_, pos_);
      if (!is_word_char(c)) {
        // The piece stops before the separator, while pos_ is already past it for the next round.
        end = at;
        separated = true;
        break;
      }
    }
    // At the end of the text the last piece still has to be examined, so done_ only stops the
    // following round.
    if (!separated) {
      end = pos_;
      done_ = true;
    }
    std::string_view piece = text_.substr(start, end - start);
    while (!piece.empty() && (piece.front() == '-' || piece.front() == '\'')) piece.remove_prefix(1);
    while (!piece.empty() && (piece.back() == '-' || piece.back() == '\'')) piece.remove_suffix(1);
    // Two separators in a row, or a piece made of hyphens alone, end up here.
    if (piece.empty()) continue;
    std::string word = lower_word(piece);
    // Counts characters, not bytes, of the lower-cased word.
    size_t chars = 0;
    bool alphabetic = false;
    for (size_t i = 0; i < word.size();) {
      ++chars;
      if (text::is_alphabetic(text::next_char(word, i))) alphabetic = true;
    }
    // "2024" fails for want of a letter and "3d" for length, while "mp3" passes.
    if (chars < 3 || !alphabetic) continue;
    if (stops.count(word)) continue;
    return word;
  }
  return std::nullopt;
}

TermCounts count_terms(std::string_view text) {
  TermCounts counts;
  SignificantWords words(text);
  while (auto w = words.next()) ++counts[*w];
  return counts;
}

const std::unordered_set<std::string>& stop_words() {
  // A function-local static is built exactly once even when threads race to the first call.
  static const std::unordered_set<std::string> set = [] {
    std::unordered_set<std::string> s;
    std::string_view all = STOP_WORDS_TEXT;
    size_t i = 0;
    while (i <= all.size()) {
      size_t sp = all.find(' ', i);
      // The last word has no space after it: it runs to the end, and i then becomes size + 1,
      // which ends the loop.
      if (sp == std::string_view::npos) sp = all.size();
      s.emplace(all.substr(i, sp - i));
      i = sp + 1;
    }
    return s;
  }();
  return set;
}

}  // namespace pebblenook
