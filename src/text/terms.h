#pragma once
// Which words of a free text carry meaning, and how often each occurs.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace pebblenook {

// Full Unicode lower-casing of one word as a whole, with the final-sigma rule (a capital sigma
// that ends a word becomes ς).
std::string lower_word(std::string_view word);

// Lazily yields the significant words of a text in order, repeats included: pieces of letters,
// numbers, "-" and "'", trimmed of "-" and "'", lower-cased, at least 3 characters with a letter
// among them, and not a stop word. The text must outlive the sequence.
class SignificantWords {
 public:
  explicit SignificantWords(std::string_view text) : text_(text) {}
  std::optional<std::string> next();

 private:
  std::string_view text_;
  size_t pos_ = 0;
  bool done_ = false;
};

inline SignificantWords significant_words(std::string_view text) { return SignificantWords(text); }

using TermCounts = std::unordered_map<std::string, int64_t>;
TermCounts count_terms(std::string_view text);

// The shared English stop-word set (271 words), built once on first use.
const std::unordered_set<std::string>& stop_words();

}  // namespace pebblenook
