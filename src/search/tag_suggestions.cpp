#include "search/tag_suggestions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_set>

#include "library/item_count.h"
#include "search/fts_rank.h"
#include "search/semantic.h"
#include "text/terms.h"
#include "text/unicode.h"
#include "web/url_key.h"

namespace pebblenook {

const char* const SAME_SITE_TAGS = "SELECT tags FROM items WHERE domain = ?1 AND tags != '' LIMIT 500";
const char* const ITEMS_WITH_PHRASE_BELOW =
    "SELECT count(*) FROM (SELECT 1 FROM items_fts WHERE items_fts MATCH ?1 LIMIT ?2)";
const char* const NEIGHBOUR_TAGS = "SELECT tags FROM items WHERE id = ?1";

namespace {

constexpr size_t CONTENT_CHARS = 20'000;
constexpr float FOUND_SCORE = 2.0f;
constexpr float TITLE_SCORE = 2.0f;
constexpr float SITE_WEIGHT = 3.0f;
constexpr float SITE_STRONG_SHARE = 0.5f;
constexpr size_t NEW_TERM_MIN_CHARS = 4;
constexpr size_t NEW_TERMS_EXAMINED = 15;
constexpr float NEW_TERM_WEIGHT = 0.6f;
constexpr float NEW_TERM_MIN_SCORE = 0.5f;
constexpr size_t NEIGHBOURS = 10;
constexpr float NEIGHBOUR_WEIGHT = 2.0f;
constexpr size_t MOST_SUGGESTIONS = 8;

struct Candidate {
  float score = 0;
  bool strong = false;
};

// IEEE total order, so a NaN score can never upset the sort.
int32_t total_order_key(float f) {
  int32_t i;
  std::memcpy(&i, &f, 4);
  return i ^ static_cast<int32_t>(static_cast<uint32_t>(i >> 31) >> 1);
}

std::vector<std::string_view> split_at_spaces(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    size_t space = text.find(' ');
    if (auto piece = text.substr(0, space); !piece.empty()) out.push_back(piece);
    if (space == std::string_view::npos) break;
    text.remove_prefix(space + 1);
  }
  return out;
}

int64_t term_count(const TermCounts& counts, std::string_view term) {
  auto found = counts.find(std::string(term));
  return found == counts.end() ? 0 : found->second;
}

void add_library_tags(const std::vector<std::string>& tags, const TermCounts& counts,
                      const std::unordered_set<std::string>& title_words, std::map<std::string, Candidate>& table) {
  for (const auto& tag : tags) {
    std::vector<std::string_view> parts;
    for (std::string_view rest = tag;;) {
      size_t dash = rest.find('-');
      if (auto part = rest.substr(0, dash); !part.empty()) parts.push_back(part);
      if (dash == std::string_view::npos) break;
      rest.remove_prefix(dash + 1);
    }
    int64_t count = term_count(counts, tag);
    if (count == 0) {
      if (parts.empty()) continue;
      count = INT64_MAX;
      for (auto part : parts) count = std::min(count, term_count(counts, part));
    }
    if (count == 0) continue;
    bool in_title = !title_words.empty() && (title_words.contains(tag) ||
                                             (!parts.empty() && std::all_of(parts.begin(), parts.end(), [&](auto p) {
                                               return title_words.contains(std::string(p));
                                             })));
    Candidate& c = table[tag];
    c.score += std::log(1.0f + static_cast<float>(count)) + FOUND_SCORE;
    if (in_title) {
      c.score += TITLE_SCORE;
      c.strong = true;
    }
  }
}

Status add_same_site_tags(const Library& library, std::string_view url, std::map<std::string, Candidate>& table) {
  std::string site = domain_of(url);
  if (site.empty()) return {};
  auto stmt = library.db.prepare(SAME_SITE_TAGS);
  if (!stmt) return make_error(stmt.error());
  stmt->bind(1, site);
  int64_t rows = 0;
  std::map<std::string, int64_t> occurrences;
  for (;;) {
    auto row = stmt->step();
    if (!row) return make_error(row.error());
    if (!*row) break;
    ++rows;
    std::string tags = stmt->column_text(0);
    for (auto piece : split_at_spaces(tags)) ++occurrences[std::string(piece)];
  }
  for (const auto& [tag, k] : occurrences) {
    float share = static_cast<float>(k) / static_cast<float>(rows);
    Candidate& c = table[tag];
    c.score += SITE_WEIGHT * share;
    if (share >= SITE_STRONG_SHARE && rows != 1) c.strong = true;
  }
  return {};
}

// How many items the full-text table finds for the term as a phrase, when fewer than `cap`; none
// when there are at least `cap` of them or the query fails. The exact count is kept with the
// phrase counts of the ranking, so either warms the other. A count that stopped at its cap is
// kept as a least count; a word asked again with a higher cap is counted in full, so no word is
// counted more than twice while the index is unchanged.
std::optional<int64_t> document_count_below(const Library& library, const std::string& term, int64_t cap) {
  const std::string phrase = "\"" + term + "\"";
  DocLengths* kept = library.doc_lengths.get();
  const auto read_at = kept ? kept->stamp(library.db.raw()) : std::nullopt;  // before the query reads
  if (read_at)
    if (auto known = kept_phrase_rows(library, *read_at, phrase)) return *known < cap ? known : std::nullopt;
  const std::string least_key = "rows of phrase at least\n" + phrase;
  if (read_at)
    if (auto least = kept->kept_count(*read_at, least_key)) {
      if (*least >= cap) return std::nullopt;
      cap = INT64_MAX;  // stopped short before: counted in full this time, and kept
    }
  auto stmt = library.db.prepare(ITEMS_WITH_PHRASE_BELOW);
  if (!stmt) return std::nullopt;
  stmt->bind(1, phrase).bind(2, cap);
  auto row = stmt->step();
  if (!row || !*row) return std::nullopt;
  const int64_t count = stmt->column_int(0);
  if (count >= cap) {
    if (read_at) kept->keep_count(library.db.raw(), *read_at, least_key, cap);
    return std::nullopt;
  }
  if (read_at) keep_phrase_rows(library, *read_at, phrase, count);
  return count;
}

float new_term_score(float n, int64_t df, int64_t tf) {
  return std::log((n + 1) / (static_cast<float>(df) + 1)) * std::log(1 + static_cast<float>(tf)) * NEW_TERM_WEIGHT;
}

// What the neighbours by meaning add, tag by tag in the order they are added.
using Additions = std::vector<std::pair<std::string, float>>;

Result<Additions> neighbour_additions(const Library& library, const SuggestionInput& input) {
  Additions out;
  auto stmt = library.db.prepare(NEIGHBOUR_TAGS);
  if (!stmt) return Error{stmt.error()};
  auto neighbours = similar_items(library, *input.embedding, input.id, NEIGHBOURS);
  if (!neighbours) return Error{neighbours.error()};
  for (const auto& hit : *neighbours) {
    stmt->reset();
    stmt->bind(1, hit.id);
    auto row = stmt->step();
    if (!row || !*row || stmt->column_type(0) != SQLITE_TEXT) continue;  // no tags to give
    for (auto& tag : text::split_white_space(stmt->column_text(0)))
      out.emplace_back(std::move(tag), NEIGHBOUR_WEIGHT * hit.score);
  }
  return out;
}

// The frequent words of the text that are rare in the library. A word is only counted as far as
// it could still matter: a word found in so many items that it scores at most the minimum, or
// below eight suggestions whose scores are already settled, cannot change the answer, so its
// count stops there instead of reading the word's whole list.
Status add_new_terms(const Library& library, const TermCounts& counts, const Additions& additions,
                     const std::unordered_set<std::string>& current, std::map<std::string, Candidate>& table) {
  auto items = item_count_query(library);
  if (!items) return make_error(items.error());
  std::vector<std::pair<std::string, int64_t>> terms;
  for (const auto& [term, count] : counts)
    if (text::char_count(term) >= NEW_TERM_MIN_CHARS) terms.emplace_back(term, count);
  std::sort(terms.begin(), terms.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  if (terms.size() > NEW_TERMS_EXAMINED) terms.resize(NEW_TERMS_EXAMINED);

  // The final scores known now: entries the new terms leave as they are, with their additions.
  std::unordered_set<std::string> open;  // words whose entry depends on their own count
  for (const auto& [term, tf] : terms)
    if (!table.contains(term) && !current.contains(term)) open.insert(term);
  std::map<std::string, float> settled;
  for (const auto& [tag, c] : table)
    if (!current.contains(tag)) settled[tag] = c.score;
  for (const auto& [tag, add] : additions)
    if (!current.contains(tag) && !open.contains(tag)) settled[tag] += add;
  std::vector<float> settled_scores;
  for (const auto& [tag, score] : settled) settled_scores.push_back(score);
  std::unordered_set<std::string> added;
  for (const auto& [tag, add] : additions) added.insert(tag);
  // The eighth best settled score: a word scoring below it cannot reach the answer.
  auto eighth = [&]() -> std::optional<float> {
    if (settled_scores.size() < MOST_SUGGESTIONS) return std::nullopt;
    std::nth_element(settled_scores.begin(), settled_scores.begin() + (MOST_SUGGESTIONS - 1), settled_scores.end(),
                     [](float a, float b) { return total_order_key(a) > total_order_key(b); });
    return settled_scores[MOST_SUGGESTIONS - 1];
  };

  const float n = static_cast<float>(*items);
  for (const auto& [term, tf] : terms) {
    if (!open.contains(term)) continue;  // an entry already, or a current tag the answer drops
    // Scores fall as the count grows. With a little slack against rounding, the first count
    // from which the word certainly cannot matter.
    const std::optional<float> bar = added.contains(term) ? std::nullopt : eighth();
    // Captured by copy: clang before 16 cannot capture a structured binding.
    auto hopeless = [&, tf = tf](int64_t df) {
      const double score = new_term_score(n, df, tf);
      if (score < NEW_TERM_MIN_SCORE * (1 - 1e-4)) return true;
      return bar && std::isfinite(*bar) && *bar > 0 && score < *bar * (1 - 1e-4);
    };
    int64_t lo = 0, hi = *items + 1;  // hi: hopeless, or past every count
    if (!hopeless(hi))
      hi = INT64_MAX;
    else
      while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (hopeless(mid))
          hi = mid;
        else
          lo = mid + 1;
      }
    if (hi == 0) continue;
    const auto df = document_count_below(library, term, hi);
    if (!df) continue;  // at least `hi` items: the word cannot matter (or the count failed)
    const float score = new_term_score(n, *df, tf);
    if (score > NEW_TERM_MIN_SCORE) {
      table[term] = Candidate{score, false};
      if (!added.contains(term)) settled_scores.push_back(score);
    }
  }
  return {};
}

}  // namespace

Result<std::vector<TagSuggestion>> compute_tag_suggestions(const Library& library, const SuggestionInput& input,
                                                           const std::vector<std::string>& library_tags) {
  std::string text;
  text.append(input.title).append(" ").append(input.title).append(" ").append(input.description).append(" ");
  text += text::take_chars(input.content, CONTENT_CHARS);
  text.append(" ").append(input.ocr);
  const TermCounts counts = count_terms(text);
  std::unordered_set<std::string> title_words;
  for (auto words = significant_words(input.title); auto w = words.next();) title_words.insert(std::move(*w));

  std::map<std::string, Candidate> table;
  add_library_tags(library_tags, counts, title_words, table);
  if (auto done = add_same_site_tags(library, input.url, table); !done) return Error{done.error()};
  Additions additions;
  if (input.embedding) {
    auto found = neighbour_additions(library, input);
    if (!found) return Error{found.error()};
    additions = std::move(*found);
  }
  std::unordered_set<std::string> current;
  for (auto& tag : text::split_white_space(input.tags)) current.insert(std::move(tag));
  if (auto done = add_new_terms(library, counts, additions, current, table); !done) return Error{done.error()};
  for (const auto& [tag, add] : additions) table[tag].score += add;

  for (const auto& tag : current) table.erase(tag);
  std::vector<std::pair<std::string, Candidate>> ranked(table.begin(), table.end());
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return total_order_key(a.second.score) > total_order_key(b.second.score);  // the map gave byte order
  });
  if (ranked.size() > MOST_SUGGESTIONS) ranked.resize(MOST_SUGGESTIONS);
  std::vector<TagSuggestion> out;
  for (auto& [tag, c] : ranked) out.push_back({tag, c.strong});
  return out;
}

std::string strong_suggested_tags(const std::vector<TagSuggestion>& suggestions) {
  std::string out;
  int taken = 0;
  for (const auto& s : suggestions) {
    if (!s.strong || taken == 3) continue;
    if (!out.empty()) out += ' ';
    out += s.tag;
    ++taken;
  }
  return out;
}

}  // namespace pebblenook
