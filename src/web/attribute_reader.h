#pragma once
// The one reader of start-tag attributes, shared by tag_attributes and the page scans. It steps
// from attribute to attribute; where the next delimiter is comes from a Finder, either a plain
// forward search or lists of delimiter positions made once for a stretch of text that many
// overlapping tags share (so a page full of "<meta" without a ">" is still read in linear time).
#include <algorithm>
#include <string_view>
#include <vector>

#include "text/unicode.h"

namespace pebblenook::web::detail {

// Byte length of the character at `pos` when it is Unicode white space, else 0.
inline size_t white_space_length(std::string_view text, size_t pos) {
  unsigned char c = static_cast<unsigned char>(text[pos]);
  if (c < 0x80) return text::is_white_space(c) ? 1 : 0;
  size_t i = pos;
  char32_t cp = text::next_char(text, i);
  return text::is_white_space(cp) ? i - pos : 0;
}

// Skips white space and "/" from `pos`.
inline size_t skip_separators(std::string_view text, size_t pos, size_t end) {
  while (pos < end) {
    if (text[pos] == '/') {
      ++pos;
      continue;
    }
    size_t ws = white_space_length(text, pos);
    if (ws == 0) break;
    pos += ws;
  }
  return std::min(pos, end);
}

class ScanningFinder {
 public:
  ScanningFinder(std::string_view text, size_t, size_t end) : text_(text), end_(end) {}
  size_t name_delimiter(size_t q) const {
    for (; q < end_; ++q) {
      char c = text_[q];
      if (c == '=' || c == '/' || white_space_length(text_, q)) return q;
    }
    return end_;
  }
  size_t white_space(size_t q) const {
    for (; q < end_; ++q)
      if (white_space_length(text_, q)) return q;
    return end_;
  }
  size_t quote(size_t q, char quote) const {
    size_t found = text_.substr(0, end_).find(quote, q);
    return found == std::string_view::npos ? end_ : found;
  }

 private:
  std::string_view text_;
  size_t end_;
};

class ListFinder {
 public:
  ListFinder(std::string_view text, size_t begin, size_t end) : end_(end) {
    size_t i = begin;
    while (i < end) {
      char c = text[i];
      if (c == '=')
        equals_.push_back(i);
      else if (c == '/')
        slashes_.push_back(i);
      else if (c == '"')
        double_quotes_.push_back(i);
      else if (c == '\'')
        single_quotes_.push_back(i);
      size_t ws = white_space_length(text, i);
      if (ws) spaces_.push_back(i);
      i += ws ? ws : 1;
    }
  }
  size_t name_delimiter(size_t q) const { return std::min({next(equals_, q), next(slashes_, q), next(spaces_, q)}); }
  size_t white_space(size_t q) const { return next(spaces_, q); }
  size_t quote(size_t q, char quote) const { return next(quote == '"' ? double_quotes_ : single_quotes_, q); }

 private:
  size_t next(const std::vector<size_t>& positions, size_t q) const {
    auto it = std::lower_bound(positions.begin(), positions.end(), q);
    return it == positions.end() ? end_ : *it;
  }
  size_t end_;
  std::vector<size_t> equals_, slashes_, spaces_, double_quotes_, single_quotes_;
};

struct AttributeStep {
  bool has_attribute = false;
  size_t name_begin = 0, name_end = 0, value_begin = 0, value_end = 0;
  size_t next = 0;  // where the next attribute's separators start
};

// Reads the attribute at `q`, which is below `end` and not a separator.
template <typename Finder>
AttributeStep read_attribute(std::string_view text, size_t q, size_t end, const Finder& finder) {
  AttributeStep step;
  if (text[q] == '=') {  // an empty name: the "=" alone is skipped
    step.next = q + 1;
    return step;
  }
  step.has_attribute = true;
  step.name_begin = q;
  step.name_end = finder.name_delimiter(q);
  step.value_begin = step.value_end = step.next = step.name_end;
  if (step.name_end == end || text[step.name_end] != '=') return step;
  size_t v = step.name_end + 1;
  step.value_begin = step.value_end = step.next = v;
  if (v >= end) return step;
  if (size_t ws = white_space_length(text, v)) {
    step.next = v + ws;  // "name= value": the value is empty and the space is used up
    return step;
  }
  if (text[v] == '"' || text[v] == '\'') {
    size_t close = finder.quote(v + 1, text[v]);
    step.value_begin = v + 1;
    step.value_end = close;
    step.next = close == end ? end : close + 1;
    return step;
  }
  step.value_end = step.next = finder.white_space(v);
  return step;
}

}  // namespace pebblenook::web::detail
