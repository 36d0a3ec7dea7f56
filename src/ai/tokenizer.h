#pragma once
// A reader of tokenizer.json files (the format published with Hugging Face models) that turns one
// text into token ids: added tokens, normalizer, pre-tokenizer, a BPE model and the
// post-processor's template, with truncation and without padding. The kinds it does not know are
// refused with an error naming them, never approximated.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/bpe.h"
#include "ai/tokenizer_parts.h"
#include "core/result.h"

namespace pebblenook::ai {

struct AddedToken {
  uint32_t id = 0;
  std::string content;
  bool single_word = false;
  bool lstrip = false;
  bool rstrip = false;
  bool normalized = true;
};

class Tokenizer {
 public:
  // Parses the text of a tokenizer.json file.
  static Result<std::unique_ptr<Tokenizer>> from_json(std::string_view json);

  // At most this many ids in all, the template's special tokens included; the text's own tokens
  // are cut from the end. 0: no limit.
  void set_max_length(size_t max_length) { max_length_ = max_length; }

  // The ids of one text with the template's special tokens. Fails when a pattern of the file gives
  // up on the text (see OnigRegex): leaving part of the text out would give it a wrong vector.
  Result<std::vector<uint32_t>> encode(std::string_view text) const;

  const Bpe& model() const { return bpe_; }

 private:
  friend class TokenizerLoader;
  struct TemplatePiece {
    bool sequence = false;
    std::vector<uint32_t> ids;  // of a special token
  };
  struct Segment {
    std::string text;
    std::optional<uint32_t> added;  // an added token: its id, and text is unused
    bool at_text_start = false;
  };

  // The added tokens of one kind as a byte trie, for the longest one starting at an offset.
  class AddedTrie {
   public:
    void insert(std::string_view content, uint32_t token_index);
    bool empty() const { return nodes_.size() <= 1; }
    // The index of the longest token at s[at...], or -1.
    int64_t longest_at(std::string_view s, size_t at, size_t* length) const;

   private:
    struct Node {
      std::vector<std::pair<unsigned char, uint32_t>> children;  // sorted by byte
      int64_t token = -1;
    };
    std::vector<Node> nodes_{Node{}};
  };

  void index_added_tokens();
  std::vector<Segment> split_added(std::vector<Segment> segments, const AddedTrie& trie) const;
  void encode_piece(const Piece& piece, std::vector<uint32_t>& out) const;

  Bpe bpe_;
  std::vector<AddedToken> added_;
  AddedTrie raw_added_, normalized_added_;
  std::unique_ptr<Normalizer> normalizer_;
  std::unique_ptr<PreTokenizer> pre_tokenizer_;
  std::vector<TemplatePiece> template_;  // empty: the ids as they are
  size_t max_length_ = 0;
};

}  // namespace pebblenook::ai
