#pragma once
// The BPE model of tokenizer.json files: a vocabulary, ranked merges, an unknown token and byte
// fallback, turning one pre-token into token ids.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/token_tables.h"
#include "core/result.h"

namespace pebblenook::ai {

struct BpeOptions {
  std::optional<std::string> unk_token;
  bool fuse_unk = false;
  bool byte_fallback = false;
  bool ignore_merges = false;
  std::string continuing_subword_prefix;  // "" when none
  std::string end_of_word_suffix;         // "" when none
};

class Bpe {
 public:
  Bpe() = default;
  explicit Bpe(BpeOptions options) : options_(std::move(options)) {}

  // Filled while the file is read: the vocabulary first, then the merges in rank order.
  void add_token(std::string_view token, uint32_t id) { vocab_.assign(token, id); }
  void set_options(BpeOptions options) { options_ = std::move(options); }
  const BpeOptions& options() const { return options_; }
  // The next merge rank: the pair (a, b) becomes the token a + b (without b's subword prefix).
  Status add_merge(std::string_view a, std::string_view b);
  // Checks what the options name once everything is read.
  Status finish();

  std::optional<uint32_t> token_id(std::string_view token) const;
  size_t vocab_size() const { return vocab_.size(); }
  size_t merge_count() const { return merges_.size(); }

  // Appends the ids of one pre-token.
  void encode(std::string_view word, std::vector<uint32_t>& out) const;

 private:
  BpeOptions options_;
  TokenTable vocab_;
  MergeTable merges_;
  std::string joined_;  // scratch for add_merge
  uint32_t next_rank_ = 0;
  std::optional<uint32_t> unk_id_;
  uint32_t byte_ids_[256] = {};
  bool byte_known_[256] = {};
};

}  // namespace pebblenook::ai
