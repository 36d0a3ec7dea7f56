/*
 * Combines the filter panel and the typed query into one SearchPlan. Both the query and the
 * panel's date text go through parse_search_query; the bounds are then intersected, and the
 * query's leftover words pass through FtsTerms to become the full-text expression.
 */
#include "search/search_plan.h"

#include <algorithm>

#include "text/terms.h"
#include "text/unicode.h"

namespace pebblenook {

std::optional<std::string> FtsTerms::next_fts_term() {
  while (pos_ < words_.size()) {
    // Next run of non-white-space characters.
    size_t start = pos_;
    while (start < words_.size()) {
      size_t j = start;
      if (!text::is_white_space(text::next_char(words_, j))) break;
      start = j;
    }
    size_t end = start;
    bool alnum = false;
    while (end < words_.size()) {
      size_t j = end;
      char32_t c = text::next_char(words_, j);
      if (text::is_white_space(c)) break;
      if (text::is_alphanumeric(c)) alnum = true;
      end = j;
    }
    pos_ = end;
    // A word of punctuation alone is skipped, as pos_ already stands past it. Otherwise say"hi
    // becomes "say""hi"*.
    if (start == end || !alnum) continue;
    std::string term = "\"";
    for (char c : words_.substr(start, end - start)) {
      if (c == '"') term += '"';
      term += c;
    }
    term += "\"*";
    return term;
  }
  return std::nullopt;
}

std::string full_text_expression(std::string_view words) {
  std::string out;
  FtsTerms terms(words);
  while (auto t = terms.next_fts_term()) {
    if (!out.empty()) out += ' ';
    out += *t;
  }
  return out;
}

SearchPlan build_search_plan(const Filter& filter, const Clock& clock) {
  SearchPlan plan;
  plan.parsed = parse_search_query(filter.query, std::max<int64_t>(clock.now_ms(), 0), filter.tz);
  ParsedSearch when = parse_search_query(filter.when, std::max<int64_t>(clock.now_ms(), 0), filter.tz);
  plan.fts = full_text_expression(plan.parsed.words);
  plan.tag = lower_word(text::trim(filter.tag));
  // A status chosen in the panel wins over a typed "unread".
  plan.status = !filter.status.empty() ? filter.status : plan.parsed.unread ? "unread" : "";
  // The later start wins; 0, meaning no bound, loses to any positive start by itself.
  plan.since = std::max(plan.parsed.since, when.since);
  int64_t a = plan.parsed.until, b = when.until;
  // The earlier end wins, but 0 means no bound here too, so a plain minimum would discard the
  // other side's limit.
  plan.until = a > 0 && b > 0 ? std::min(a, b) : a > 0 ? a : b > 0 ? b : 0;
  plan.favorite = filter.favorite || plan.parsed.favorite;
  return plan;
}

}  // namespace pebblenook
