#pragma once
// What one list or count query is made of: the filter panel's choices narrowed by the typed query.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "search/filter.h"
#include "search/parse_query.h"

namespace pebblenook {

struct SearchPlan {
  ParsedSearch parsed;  // of the filter's query
  std::string fts;      // full-text expression; empty when no word qualifies
  std::string tag;      // the panel tag, trimmed and lower-cased
  std::string status;
  int64_t since = 0;
  int64_t until = 0;
  bool favorite = false;
};

// Parses the query and the panel's `when`, each with its own reading of the clock.
SearchPlan build_search_plan(const Filter& filter, const Clock& clock);

// Turns words into full-text terms one at a time: every word holding a letter or number becomes a
// quoted prefix term ("caf"*), its double quotes doubled, so typed operators never act as syntax.
class FtsTerms {
 public:
  explicit FtsTerms(std::string_view words) : words_(words) {}
  std::optional<std::string> next_fts_term();

 private:
  std::string_view words_;
  size_t pos_ = 0;
};

// The terms joined by one space (the full-text engine's implicit AND).
std::string full_text_expression(std::string_view words);

}  // namespace pebblenook
