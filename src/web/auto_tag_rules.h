#pragma once
// Auto-tag rules: "rules.json" at the top of the library folder, and which tags a rule list adds
// to an item from its site, link, title or text.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace pebblenook {

struct Rule {
  std::string field;     // "site", "url", "title" or "text"; anything else acts as "text"
  std::string contains;  // trimmed and lower-cased before matching; blank never matches
  std::string tags;      // one text, tags separated by spaces or commas, "#" allowed

  bool operator==(const Rule&) const = default;
};

inline constexpr const char* RULES_FILE = "rules.json";

// The rules of <folder>/rules.json, read anew at every call; an absent file is the empty list.
Result<std::vector<Rule>> load_rules(const std::string& library_folder);
// Writes the list pretty-printed (two-space indentation) through a temporary sibling.
Status save_rules(const std::string& library_folder, const std::vector<Rule>& rules);

// Reads a JSON array of rules: each an object with the keys field, contains and tags (others
// ignored, absent ones empty) or an array of up to three texts in that order. Fails with the
// reader's text for anything else.
Result<std::vector<Rule>> rules_from_json(const nlohmann::json& value);
nlohmann::ordered_json rules_to_json(const std::vector<Rule>& rules);

// The tags of the next rule from `next` on that matches (advancing next past it), or nothing at
// the end of the list.
struct RuleHaystacks {
  std::string url;    // lower-cased
  std::string title;  // lower-cased
  std::string site;   // domain_of(url), as it comes
  std::string text;   // title, a space and the text, lower-cased
};
RuleHaystacks rule_haystacks(std::string_view url, std::string_view title, std::string_view text);
const std::string* rule_matches(const std::vector<Rule>& rules, const RuleHaystacks& haystacks, size_t& next);

// The tags of every matching rule, in rule order, through normalize_tags; "" when none match.
std::string matching_rule_tags(const std::vector<Rule>& rules, std::string_view url, std::string_view title,
                               std::string_view text);

}  // namespace pebblenook
