/*
 * Turns a text into token ids. The text is first cut at the added tokens matched on its raw form;
 * what lies between them is normalized, cut again at the tokens matched on normalized text, and
 * the rest goes through the pre-tokenizer to the BPE model. The ids gather in text order, are cut
 * to the length limit and are then set into the template. The tries must be filled from the added
 * tokens before any encoding.
 */
#include "ai/tokenizer.h"

#include <algorithm>

#include "text/unicode.h"

namespace pebblenook::ai {
namespace {

bool is_word_char(char32_t c) { return c == '_' || text::is_alphanumeric(c); }

// Steps back over UTF-8 continuation bytes to the lead byte: for C3 A9 it moves from offset 1 to 0
// and decodes there. An empty string gives 0.
char32_t last_char(std::string_view s) {
  if (s.empty()) return 0;
  size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return text::next_char(s, i);
}

char32_t first_char(std::string_view s) {
  size_t i = 0;
  return s.empty() ? 0 : text::next_char(s, i);
}

}  // namespace

void Tokenizer::AddedTrie::insert(std::string_view content, uint32_t token_index) {
  uint32_t node = 0;
  for (unsigned char b : content) {
    auto& children = nodes_[node].children;
    auto it = std::lower_bound(children.begin(), children.end(), std::make_pair(b, uint32_t{0}),
                               [](const auto& x, const auto& y) { return x.first < y.first; });
    if (it != children.end() && it->first == b) {
      node = it->second;
      continue;
    }
    // The new node's index is taken before the push, and the child is linked before it too:
    // growing the node array can move the nodes and leave the children reference dangling.
    auto next = static_cast<uint32_t>(nodes_.size());
    children.insert(it, {b, next});
    nodes_.push_back(Node{});
    node = next;
  }
  nodes_[node].token = token_index;
}

// Walks on past a match in case a longer one follows. With tokens "ab" and "abcd", the text "abcx"
// passes "ab", goes on to "c", fails at "x" and returns "ab" with length 2. The length is written
// only on a match.
int64_t Tokenizer::AddedTrie::longest_at(std::string_view s, size_t at, size_t* length) const {
  int64_t best = -1;
  uint32_t node = 0;
  for (size_t i = at; i < s.size(); ++i) {
    const auto& children = nodes_[node].children;
    auto b = static_cast<unsigned char>(s[i]);
    auto it = std::lower_bound(children.begin(), children.end(), std::make_pair(b, uint32_t{0}),
                               [](const auto& x, const auto& y) { return x.first < y.first; });
    if (it == children.end() || it->first != b) break;
    node = it->second;
    if (nodes_[node].token >= 0) {
      best = nodes_[node].token;
      *length = i + 1 - at;
    }
  }
  return best;
}

void Tokenizer::index_added_tokens() {
  for (size_t i = 0; i < added_.size(); ++i)
    (added_[i].normalized ? normalized_added_ : raw_added_).insert(added_[i].content, static_cast<uint32_t>(i));
}

// Cuts the text segments at the added tokens of one kind (matched on the raw text, or on the
// normalized text), leftmost first and longest among those starting at the same place.
std::vector<Tokenizer::Segment> Tokenizer::split_added(std::vector<Segment> segments, const AddedTrie& trie) const {
  if (trie.empty()) return segments;
  std::vector<Segment> out;
  for (auto& seg : segments) {
    if (seg.added) {
      out.push_back(std::move(seg));
      continue;
    }
    const std::string& s = seg.text;
    size_t emitted = 0;  // the text before this offset is already out
    size_t at = 0;
    while (at < s.size()) {
      size_t length = 0;
      int64_t found = trie.longest_at(s, at, &length);
      if (found < 0) {
        ++at;
        continue;
      }
      const AddedToken* best = &added_[static_cast<size_t>(found)];
      size_t start = at, stop = at + length;
      // Moving on before the checks means a rejected match is passed over whole; its bytes stay in
      // the pending text, since the emitted offset has not moved.
      at = stop;
      if (best->single_word && (is_word_char(last_char(std::string_view(s).substr(0, start))) ||
                                is_word_char(first_char(std::string_view(s).substr(stop)))))
        continue;
      if (start < emitted) continue;  // overlaps what an earlier token's stripping took
      // White space before the token is swallowed, but never past what is already out. In "a  <m>"
      // the start moves from 3 back to 1, leaving "a" as the text before it.
      if (best->lstrip)
        while (start > emitted && text::is_white_space(last_char(std::string_view(s).substr(0, start)))) {
          std::string_view before = std::string_view(s).substr(0, start);
          size_t i = before.size() - 1;
          while (i > 0 && (static_cast<unsigned char>(before[i]) & 0xC0) == 0x80) --i;
          start = i;
        }
      if (best->rstrip)
        while (stop < s.size()) {
          // Decoding advances a copy of the offset, so the first character that is not white space
          // stays in the text.
          size_t i = stop;
          if (!text::is_white_space(text::next_char(s, i))) break;
          stop = i;
        }
      // Only a piece from offset 0 of a segment that itself began the text counts as the text's
      // start; what follows an added token never does.
      if (emitted < start)
        out.push_back(Segment{s.substr(emitted, start - emitted), std::nullopt, seg.at_text_start && emitted == 0});
      out.push_back(Segment{"", best->id, false});
      emitted = at = stop;
    }
    if (emitted < s.size()) out.push_back(Segment{s.substr(emitted), std::nullopt, seg.at_text_start && emitted == 0});
  }
  return out;
}

void Tokenizer::encode_piece(const Piece& piece, std::vector<uint32_t>& out) const {
  if (!pre_tokenizer_) {
    bpe_.encode(piece.text, out);
    return;
  }
  for (const auto& word : pre_tokenizer_->split(piece)) bpe_.encode(word.text, out);
}

Result<std::vector<uint32_t>> Tokenizer::encode(std::string_view raw) const {
  std::vector<Segment> segments{Segment{text::to_well_formed(raw), std::nullopt, true}};
  segments = split_added(std::move(segments), raw_added_);
  std::vector<uint32_t> ids;
  try {
    for (auto& seg : segments) {
      if (seg.added) {
        ids.push_back(*seg.added);
        continue;
      }
      // Tokens already found in the raw text are kept out of the normalizer, which could otherwise
      // change them.
      Segment normalized{normalizer_ ? normalizer_->apply(std::move(seg.text)) : std::move(seg.text), std::nullopt,
                         seg.at_text_start};
      for (auto& part : split_added({std::move(normalized)}, normalized_added_)) {
        if (part.added)
          ids.push_back(*part.added);
        else
          encode_piece(Piece{std::move(part.text), part.at_text_start}, ids);
      }
    }
  } catch (const RegexSearchError& e) {
    // The ids gathered so far are dropped, so the caller never gets part of a text.
    return make_error(std::string("a pattern of tokenizer.json gave up on this text: ") + e.what());
  }

  size_t special = 0;
  for (const auto& piece : template_)
    if (!piece.sequence) special += piece.ids.size();
  if (max_length_ > 0) {
    // With a limit of 8 and 2 special ids, 10 text ids are cut to 6. The comparison keeps the
    // unsigned subtraction from wrapping when the special ids alone reach the limit.
    size_t room = max_length_ > special ? max_length_ - special : 0;
    if (ids.size() > room) ids.resize(room);
  }
  if (template_.empty()) return ids;
  std::vector<uint32_t> out;
  out.reserve(ids.size() + special);
  for (const auto& piece : template_) {
    if (piece.sequence)
      out.insert(out.end(), ids.begin(), ids.end());
    else
      out.insert(out.end(), piece.ids.begin(), piece.ids.end());
  }
  return out;
}

}  // namespace pebblenook::ai
