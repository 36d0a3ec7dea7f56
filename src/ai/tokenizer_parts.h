#pragma once
// The text stages of a tokenizer.json file before its model: normalizers, pre-tokenizers and
// the patterns they match. Only the kinds this program's models use are read; any other kind
// is refused by name, never skipped.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/onig_regex.h"
#include "core/result.h"

namespace pebblenook::ai {

// {"String": text} or {"Regex": pattern}.
class TextPattern {
 public:
  static Result<TextPattern> read(const nlohmann::json& j, std::string_view where);
  // Non-overlapping matches, left to right, as byte ranges.
  std::vector<std::pair<size_t, size_t>> find_all(std::string_view text) const;

 private:
  std::string literal_;
  std::shared_ptr<const OnigRegex> regex_;
};

class Normalizer {
 public:
  virtual ~Normalizer() = default;
  virtual std::string apply(std::string text) const = 0;
};
// Replace, Prepend, NFKC and Sequence of these.
Result<std::unique_ptr<Normalizer>> read_normalizer(const nlohmann::json& j);

// A stretch of text on its way to the model; at_text_start when it begins the original text.
struct Piece {
  std::string text;
  bool at_text_start = false;
};

class PreTokenizer {
 public:
  virtual ~PreTokenizer() = default;
  virtual std::vector<Piece> split(const Piece& piece) const = 0;
};
// Split and Metaspace.
Result<std::unique_ptr<PreTokenizer>> read_pre_tokenizer(const nlohmann::json& j);

enum class SplitBehavior { removed, isolated, merged_with_previous, merged_with_next, contiguous };
// Cuts `piece` at the matches as the behaviour says (`invert`: the matches are what is kept
// apart and the rest are the delimiters); empty pieces are dropped.
std::vector<Piece> split_at_matches(const Piece& piece, const std::vector<std::pair<size_t, size_t>>& matches,
                                    SplitBehavior behavior, bool invert);

// The text of a JSON member, or an error naming the component and the member.
Result<std::string> string_member(const nlohmann::json& j, const char* key, std::string_view where);

}  // namespace pebblenook::ai
