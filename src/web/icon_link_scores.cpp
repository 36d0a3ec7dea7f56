#include "web/icon_link_scores.h"

#include <algorithm>
#include <limits>
#include <map>

#include "web/attribute_reader.h"
#include "web/html_text.h"

namespace pebblenook::web::detail {
namespace {

constexpr uint32_t kSvgScore = 3000;
constexpr uint32_t kTouchIconBase = 2000;
constexpr uint32_t kSizeCap = 999;
constexpr uint32_t kTouchIconWithoutSize = 2180;
constexpr uint32_t kIconWithoutSize = 16;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view s, std::string_view lower_word) {
  if (s.size() != lower_word.size()) return false;
  for (size_t i = 0; i < s.size(); ++i)
    if (lower(s[i]) != lower_word[i]) return false;
  return true;
}

bool istarts_with(std::string_view s, std::string_view lower_word) {
  return s.size() >= lower_word.size() && iequals(s.substr(0, lower_word.size()), lower_word);
}

bool iends_with(std::string_view s, std::string_view lower_word) {
  return s.size() >= lower_word.size() && iequals(s.substr(s.size() - lower_word.size()), lower_word);
}

// What a rel value says, as flags.
enum : unsigned { kIcon = 1, kMaskIcon = 2, kTouchIcon = 4 };

unsigned rel_flags_of_token(std::string_view token) {
  unsigned flags = 0;
  if (iequals(token, "icon")) flags |= kIcon;
  if (iequals(token, "mask-icon")) flags |= kMaskIcon;
  if (istarts_with(token, "apple-touch-icon")) flags |= kTouchIcon;
  return flags;
}

// The number a sizes token gives: the digits before its first "x" or "X" (or all of it), when
// they are only digits and fit in 32 bits.
std::optional<uint32_t> size_of_token(std::string_view token) {
  std::string_view number = token.substr(0, token.find_first_of("xX"));
  if (number.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : number) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// The tokens of a text split at Unicode white space, as [begin, end) offsets.
std::vector<std::pair<size_t, size_t>> tokens_of(std::string_view s) {
  std::vector<std::pair<size_t, size_t>> tokens;
  size_t i = 0, start = 0;
  while (i < s.size()) {
    size_t ws = white_space_length(s, i);
    if (ws) {
      if (i > start) tokens.emplace_back(start, i);
      i += ws;
      start = i;
    } else {
      ++i;
    }
  }
  if (s.size() > start) tokens.emplace_back(start, s.size());
  return tokens;
}

// Values that end at the same place, each a suffix of `region` starting at its offset.
struct Family {
  std::string_view region;
  std::vector<std::pair<size_t, size_t>> members;  // (offset in region, tag index)
};

// Groups the values by where they end; a group's region runs from its earliest start.
std::vector<Family> families_of(const std::vector<std::optional<std::string_view>>& values) {
  std::map<const char*, std::vector<size_t>> by_end;
  for (size_t i = 0; i < values.size(); ++i)
    if (values[i]) by_end[values[i]->data() + values[i]->size()].push_back(i);
  std::vector<Family> families;
  for (auto& [end, indexes] : by_end) {
    const char* begin = end;
    for (size_t i : indexes) begin = std::min(begin, values[i]->data());
    Family f{std::string_view(begin, static_cast<size_t>(end - begin)), {}};
    for (size_t i : indexes) f.members.emplace_back(static_cast<size_t>(values[i]->data() - begin), i);
    families.push_back(std::move(f));
  }
  return families;
}

// For a member at `offset`: the token it starts inside (its rest is a partial token), and the
// index of the first whole token after that.
struct Split {
  std::optional<std::pair<size_t, size_t>> partial;
  size_t next_whole = 0;
};

Split split_at(const std::vector<std::pair<size_t, size_t>>& tokens, size_t offset) {
  auto it = std::upper_bound(tokens.begin(), tokens.end(), offset,
                             [](size_t o, const std::pair<size_t, size_t>& t) { return o < t.second; });
  Split split;
  split.next_whole = static_cast<size_t>(it - tokens.begin());
  if (it != tokens.end() && it->first <= offset) {
    split.partial = std::make_pair(offset, it->second);
    ++split.next_whole;
  }
  return split;
}

std::vector<unsigned> rel_flags(const std::vector<std::optional<std::string_view>>& values) {
  std::vector<unsigned> out(values.size(), 0);
  for (const auto& f : families_of(values)) {
    auto tokens = tokens_of(f.region);
    std::vector<unsigned> after(tokens.size() + 1, 0);  // flags of the whole tokens from k on
    for (size_t k = tokens.size(); k-- > 0;)
      after[k] =
          after[k + 1] | rel_flags_of_token(f.region.substr(tokens[k].first, tokens[k].second - tokens[k].first));
    for (auto [offset, tag] : f.members) {
      Split s = split_at(tokens, offset);
      unsigned flags = after[s.next_whole];
      if (s.partial)
        flags |= rel_flags_of_token(f.region.substr(s.partial->first, s.partial->second - s.partial->first));
      out[tag] = flags;
    }
  }
  return out;
}

std::vector<std::optional<uint32_t>> largest_sizes(const std::vector<std::optional<std::string_view>>& values) {
  std::vector<std::optional<uint32_t>> out(values.size());
  auto better = [](std::optional<uint32_t> a, std::optional<uint32_t> b) {
    if (!a) return b;
    if (!b) return a;
    return std::optional<uint32_t>(std::max(*a, *b));
  };
  for (const auto& f : families_of(values)) {
    const std::string_view r = f.region;
    auto tokens = tokens_of(r);
    std::vector<std::optional<uint32_t>> after(tokens.size() + 1);
    for (size_t k = tokens.size(); k-- > 0;)
      after[k] = better(after[k + 1], size_of_token(r.substr(tokens[k].first, tokens[k].second - tokens[k].first)));
    // Positions, from each offset on, of the next "x"/"X", the next non-digit and the next
    // character other than "0": enough to read the number of any partial token in O(1).
    const auto n = static_cast<uint32_t>(r.size());
    std::vector<uint32_t> next_x(n + 1, n), next_non_digit(n + 1, n), next_non_zero(n + 1, n);
    for (uint32_t p = n; p-- > 0;) {
      next_x[p] = (r[p] == 'x' || r[p] == 'X') ? p : next_x[p + 1];
      next_non_digit[p] = (r[p] < '0' || r[p] > '9') ? p : next_non_digit[p + 1];
      next_non_zero[p] = r[p] != '0' ? p : next_non_zero[p + 1];
    }
    for (auto [offset, tag] : f.members) {
      Split s = split_at(tokens, offset);
      std::optional<uint32_t> size = after[s.next_whole];
      if (s.partial) {
        size_t begin = s.partial->first, end = std::min<size_t>(next_x[begin], s.partial->second);
        std::optional<uint32_t> partial;
        if (end > begin && next_non_digit[begin] >= end) {
          size_t significant = std::min<size_t>(next_non_zero[begin], end);
          if (end - significant <= 10) partial = size_of_token(r.substr(significant, end - significant));
          if (significant == end) partial = 0;
        }
        size = better(size, partial);
      }
      out[tag] = size;
    }
  }
  return out;
}

std::vector<bool> contains_svg(const std::vector<std::optional<std::string_view>>& values) {
  std::vector<bool> out(values.size(), false);
  for (const auto& f : families_of(values)) {
    size_t last = f.region.rfind("svg");  // a member contains "svg" when it starts at or before it
    for (auto [offset, tag] : f.members) out[tag] = last != std::string_view::npos && offset <= last;
  }
  return out;
}

bool is_question_mark_entity(std::string_view s, size_t at) {
  size_t semi = s.substr(at + 1, 11).find(';');
  return semi != std::string_view::npos && decode_html_entities(s.substr(at, semi + 2)) == "?";
}

// Whether the decoded href, lower-cased and cut at its first "?", ends in ".svg". The cut point
// of a suffix is the first "?" (written or as a reference) at or after its start, and only the
// last few characters before it matter, so each member reads a short window.
std::vector<bool> href_is_svg(const std::vector<std::optional<std::string_view>>& values) {
  std::vector<bool> out(values.size(), false);
  constexpr size_t kWindow = 64;  // well over four references of at most 12 bytes each, and the 12
                                  // bytes a reference cut by the window's start can disturb
  for (const auto& f : families_of(values)) {
    const std::string_view r = f.region;
    const auto n = static_cast<uint32_t>(r.size());
    std::vector<uint32_t> next_cut(n + 1, n);
    for (uint32_t p = n; p-- > 0;)
      next_cut[p] = (r[p] == '?' || (r[p] == '&' && is_question_mark_entity(r, p))) ? p : next_cut[p + 1];
    for (auto [offset, tag] : f.members) {
      size_t cut = next_cut[offset];
      size_t from = cut - offset > kWindow ? cut - kWindow : offset;
      std::string decoded = decode_html_entities(r.substr(from, cut - from));
      out[tag] = iends_with(decoded, ".svg");
    }
  }
  return out;
}

std::vector<std::optional<std::string_view>> column(const std::vector<LinkTag>& tags,
                                                    std::optional<std::string_view> LinkTag::*member) {
  std::vector<std::optional<std::string_view>> out;
  out.reserve(tags.size());
  for (const auto& t : tags) out.push_back(t.*member);
  return out;
}

}  // namespace

std::vector<std::optional<uint32_t>> score_link_tags(const std::vector<LinkTag>& tags) {
  auto hrefs = column(tags, &LinkTag::href);
  auto rel = rel_flags(column(tags, &LinkTag::rel));
  auto sizes = largest_sizes(column(tags, &LinkTag::sizes));
  auto type_svg = contains_svg(column(tags, &LinkTag::type));
  auto href_svg = href_is_svg(hrefs);
  std::vector<std::optional<uint32_t>> scores(tags.size());
  for (size_t i = 0; i < tags.size(); ++i) {
    // Every reference decodes to at least one character, so a written href is never empty decoded.
    if (!hrefs[i] || hrefs[i]->empty() || (rel[i] & kMaskIcon)) continue;
    if ((rel[i] & kIcon) && (type_svg[i] || href_svg[i]))
      scores[i] = kSvgScore;
    else if (rel[i] & kTouchIcon)
      scores[i] = sizes[i] ? kTouchIconBase + std::min(*sizes[i], kSizeCap) : kTouchIconWithoutSize;
    else if (rel[i] & kIcon)
      scores[i] = sizes[i] ? std::min(*sizes[i], kSizeCap) : kIconWithoutSize;
  }
  return scores;
}

}  // namespace pebblenook::web::detail
