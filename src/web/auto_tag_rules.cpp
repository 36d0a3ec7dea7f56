/*
 * Keeps a list of auto-tag rules as JSON on disk and works out which tags the list adds to an
 * item. Loading goes from file bytes through a strict JSON parse to rules, and the first bad
 * element fails the whole load, so callers never get part of a list. Matching lower-cases the
 * item's texts once, then walks the rules in order with a cursor that the caller owns. No state is
 * kept between calls.
 */
#include "web/auto_tag_rules.h"

#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/command_args.h"
#include "core/files.h"
#include "core/strict_json.h"
#include "markdown/item_file.h"
#include "markdown/tags.h"
#include "text/unicode.h"
#include "web/url_key.h"

namespace pebblenook {

namespace {

std::string rules_path(const std::string& folder) { return folder + "/" + RULES_FILE; }

Result<std::string> text_member(const nlohmann::json& value, std::string_view key) {
  if (!value.is_string()) return make_error(fmt::format("{} for `{}`", invalid_type(value, "a string"), key));
  return value.get<std::string>();
}

// Both accepted shapes fill the same three members through parallel tables, so `fields` and
// `names` must stay in the same order. The array ["site", "example"] sets field and contains and
// leaves tags empty.
Result<Rule> rule_from_json(const nlohmann::json& value) {
  Rule rule;
  std::string* fields[] = {&rule.field, &rule.contains, &rule.tags};
  const char* names[] = {"field", "contains", "tags"};
  if (value.is_object()) {
    for (int i = 0; i < 3; ++i) {
      auto it = value.find(names[i]);
      if (it == value.end()) continue;
      auto text = text_member(*it, names[i]);
      if (!text) return make_error(text.error());
      *fields[i] = std::move(*text);
    }
    return rule;
  }
  if (value.is_array()) {
    if (value.size() > 3)
      return make_error(fmt::format("invalid length {}, expected at most 3 elements in a rule", value.size()));
    for (size_t i = 0; i < value.size(); ++i) {
      auto text = text_member(value[i], names[i]);
      if (!text) return make_error(text.error());
      *fields[i] = std::move(*text);
    }
    return rule;
  }
  return make_error(invalid_type(value, "struct Rule"));
}

}  // namespace

Result<std::vector<Rule>> rules_from_json(const nlohmann::json& value) {
  if (!value.is_array()) return make_error(invalid_type(value, "a sequence"));
  std::vector<Rule> rules;
  for (const auto& element : value) {
    auto rule = rule_from_json(element);
    if (!rule) return make_error(rule.error());
    rules.push_back(std::move(*rule));
  }
  return rules;
}

nlohmann::ordered_json rules_to_json(const std::vector<Rule>& rules) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const Rule& rule : rules)
    out.push_back({{"field", rule.field}, {"contains", rule.contains}, {"tags", rule.tags}});
  return out;
}

Result<std::vector<Rule>> load_rules(const std::string& library_folder) {
  std::string path = rules_path(library_folder);
  struct stat info;
  // Only a missing file counts as an empty list. Other stat failures go on to the read, whose
  // error reaches the caller, so an unreadable file isn't mistaken for one without rules.
  if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) return std::vector<Rule>{};
  auto bytes = read_file_bytes(path);
  if (!bytes) {
    return make_error(fmt::format("{} couldn't be read ({}); try again in a moment", path, bytes.error()));
  }
  auto broken = [&](const std::string& why) {
    return make_error(fmt::format("{} couldn't be read ({}); it was left as is", path, why));
  };
  auto value = parse_json_strict(*bytes);
  if (!value) return broken(value.error());
  auto rules = rules_from_json(*value);
  if (!rules) return broken(rules.error());
  return rules;
}

Status save_rules(const std::string& library_folder, const std::vector<Rule>& rules) {
  // With the replace handler, invalid UTF-8 in a rule becomes U+FFFD; the default handler would
  // throw from dump.
  std::string text = rules_to_json(rules).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  return write_file_replacing(rules_path(library_folder), text);
}

RuleHaystacks rule_haystacks(std::string_view url, std::string_view title, std::string_view text) {
  RuleHaystacks h;
  h.url = text::to_lower(url);
  h.title = text::to_lower(title);
  h.site = domain_of(url);
  // Title and text are joined, so a needle may span the two: title "Red Tea" with text "Pot"
  // contains "tea pot".
  h.text = text::to_lower(std::string(title) + " " + std::string(text));
  return h;
}

// Returns a pointer into `rules`, so the list must stay unchanged while it is used. Start with
// `next` at 0 and pass the same variable again to go on.
const std::string* rule_matches(const std::vector<Rule>& rules, const RuleHaystacks& haystacks, size_t& next) {
  while (next < rules.size()) {
    // The cursor moves before the rule is tested, so a match at index 1 leaves `next` at 2 and the
    // following call can't return it again.
    const Rule& rule = rules[next++];
    std::string needle = text::to_lower(text::trim(rule.contains));
    // An empty needle would be found in any haystack, so a blank rule would tag everything.
    if (needle.empty()) continue;
    const std::string& haystack = rule.field == "url"     ? haystacks.url
                                  : rule.field == "title" ? haystacks.title
                                  : rule.field == "site"  ? haystacks.site
                                                          : haystacks.text;
    if (haystack.find(needle) != std::string::npos) return &rule.tags;
  }
  return nullptr;
}

std::string matching_rule_tags(const std::vector<Rule>& rules, std::string_view url, std::string_view title,
                               std::string_view text) {
  RuleHaystacks haystacks = rule_haystacks(url, title, text);
  std::string joined;
  size_t next = 0;
  while (const std::string* tags = rule_matches(rules, haystacks, next)) {
    if (!joined.empty()) joined += ' ';
    joined += *tags;
  }
  return normalize_tags_keeping_first(joined).tags;
}

}  // namespace pebblenook
