#pragma once
// The search box's small English language: date phrases, "#tag", "site:", kind and flag words.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pebblenook {

struct ParsedSearch {
  std::string words;  // unrecognised tokens as typed, joined by one space
  std::string kind;
  std::string tag;
  std::string site;
  std::string when;   // label of the first date phrase
  int64_t since = 0;  // inclusive, ms since 1970 UTC; 0 = no bound
  int64_t until = 0;  // exclusive, ms since 1970 UTC; 0 = no bound
  bool favorite = false;
  bool unread = false;

  bool operator==(const ParsedSearch&) const = default;
};

// Pure and total. `tz` is the caller's minutes behind UTC (local = UTC - tz minutes).
ParsedSearch parse_search_query(std::string_view query, int64_t now_ms, int32_t tz);

// The parse_search answer: keys words, kind, tag, site, when, since, until, favorite, unread.
nlohmann::ordered_json parsed_search_json(const ParsedSearch& parsed);

}  // namespace pebblenook
