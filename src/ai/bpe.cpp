/*
 * Splits a word into vocabulary symbols and joins neighbours by merge rank until no listed pair is
 * left. The tables must be filled in order: tokens first, because each merge is resolved to ids at
 * once, then merges, then finish, which sets up the unknown token and the byte ids that encode
 * reads. Encoding itself changes no member.
 */
#include "ai/bpe.h"

#include <cstdio>
#include <queue>

namespace pebblenook::ai {

// With the prefix "##", the pair "un" and "##do" needs "undo" in the vocabulary. A failed call
// uses up no rank.
Status Bpe::add_merge(std::string_view a, std::string_view b) {
  auto ia = token_id(a), ib = token_id(b);
  std::string_view rest = b;
  const auto& prefix = options_.continuing_subword_prefix;
  if (!prefix.empty() && rest.substr(0, prefix.size()) == prefix) rest.remove_prefix(prefix.size());
  joined_.assign(a);
  joined_.append(rest);
  auto merged = token_id(joined_);
  if (!ia || !ib || !merged)
    return make_error("tokenizer.json: the merge '" + std::string(a) + " " + std::string(b) +
                      "' names a token the vocabulary lacks");
  // A pair listed twice keeps its later rank, as the format's reference reader does.
  merges_.assign(*ia, *ib, MergeTable::Merge{next_rank_++, *merged});
  return {};
}

Status Bpe::finish() {
  if (options_.unk_token) {
    unk_id_ = token_id(*options_.unk_token);
    if (!unk_id_)
      return make_error("tokenizer.json: the unknown token '" + *options_.unk_token + "' is not in the vocabulary");
  }
  // Byte 10, for example, is looked up as "<0x0A>"; bytes without such a token stay unknown.
  for (int b = 0; b < 256; ++b) {
    char name[8];
    std::snprintf(name, sizeof name, "<0x%02X>", b);
    if (auto id = token_id(name)) {
      byte_ids_[b] = *id;
      byte_known_[b] = true;
    }
  }
  return {};
}

std::optional<uint32_t> Bpe::token_id(std::string_view token) const { return vocab_.find(token); }

namespace {

// Goes by the lead byte alone: 0xC3 gives 2. The result is cut at the end of the string, so a
// truncated character still ends exactly there and counts as the last piece.
size_t utf8_length_at(std::string_view s, size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  return std::min(n, s.size() - i);
}

struct Symbol {
  uint32_t id;
  int prev;
  int next;
  bool gone;
};

// Together with std::greater this ordering makes the queue yield the lowest rank first, and the
// leftmost position among equals.
struct Candidate {
  uint32_t rank;
  int pos;
  uint32_t id;
  bool operator>(const Candidate& o) const { return rank != o.rank ? rank > o.rank : pos > o.pos; }
};

}  // namespace

void Bpe::encode(std::string_view word, std::vector<uint32_t>& out) const {
  if (word.empty()) return;
  if (options_.ignore_merges) {
    if (auto id = token_id(word)) {
      out.push_back(*id);
      return;
    }
  }
  // One symbol per character, or per byte when the character is unknown and byte fallback
  // covers all of its bytes; unknown characters become the unknown token (runs of them one
  // token when fuse_unk is set) or vanish when there is none.
  std::vector<Symbol> symbols;
  // Held back so that a following unknown character can join it. Two unknown characters in a row
  // give one token with fuse_unk and two without; flushing before any known symbol keeps the order
  // of the text.
  std::optional<uint32_t> pending_unk;
  auto add = [&](uint32_t id) {
    int n = static_cast<int>(symbols.size());
    symbols.push_back(Symbol{id, n - 1, n + 1, false});
  };
  auto flush_unk = [&] {
    if (pending_unk) add(*pending_unk);
    pending_unk.reset();
  };
  for (size_t i = 0; i < word.size();) {
    size_t len = utf8_length_at(word, i);
    bool first = i == 0, last = i + len == word.size();
    std::string piece;
    if (!first) piece += options_.continuing_subword_prefix;
    piece.append(word.substr(i, len));
    if (last) piece += options_.end_of_word_suffix;
    i += len;
    if (auto id = token_id(piece)) {
      flush_unk();
      add(*id);
      continue;
    }
    if (options_.byte_fallback) {
      bool all = true;
      // All bytes are checked before one is added, so a piece is never half emitted.
      for (unsigned char b : piece) all = all && byte_known_[b];
      if (all) {
        flush_unk();
        for (unsigned char b : piece) add(byte_ids_[b]);
        continue;
      }
    }
    if (unk_id_) {
      if (!(pending_unk && options_.fuse_unk)) {
        flush_unk();
        pending_unk = unk_id_;
      }
    }
  }
  flush_unk();
  if (symbols.empty()) return;
  // add pointed the last symbol at a slot that does not exist; -1 marks the end of the list.
  symbols.back().next = -1;

  std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> queue;
  auto consider = [&](int pos) {
    int next = symbols[pos].next;
    if (next < 0) return;
    if (const auto* m = merges_.find(symbols[pos].id, symbols[next].id)) queue.push(Candidate{m->rank, pos, m->id});
  };
  for (int pos = 0; pos + 1 < static_cast<int>(symbols.size()); ++pos) consider(pos);
  while (!queue.empty()) {
    Candidate top = queue.top();
    queue.pop();
    Symbol& left = symbols[top.pos];
    if (left.gone || left.next < 0) continue;
    Symbol& right = symbols[left.next];
    // Either side may have merged since this candidate was queued, so the pair is looked up again.
    // The left symbol keeps its slot, so queued positions stay valid: with merges a+b and ab+c,
    // "abc" becomes ab in slot 0, then abc in slot 0.
    const auto* m = merges_.find(left.id, right.id);
    if (!m || m->id != top.id) continue;  // a stale candidate
    left.id = top.id;
    right.gone = true;
    left.next = right.next;
    if (right.next >= 0) symbols[right.next].prev = top.pos;
    if (left.prev >= 0) consider(left.prev);
    consider(top.pos);
  }
  for (const auto& s : symbols)
    if (!s.gone) out.push_back(s.id);
}

}  // namespace pebblenook::ai
