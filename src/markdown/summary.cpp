/*
 * Picks key sentences from plain text and serializes summaries as JSON. The text is cut into
 * paragraphs and then sentences, and each sentence is scored by how frequent its words are in the
 * whole text. The best distinct ones are taken by rank and put back in document order.
 */
#include "markdown/summary.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "text/terms.h"
#include "text/unicode.h"

namespace pebblenook {
namespace {

constexpr size_t MIN_SENTENCE_CHARS = 40;
constexpr size_t MAX_SENTENCE_CHARS = 400;
constexpr size_t MIN_SENTENCES = 4;
constexpr size_t MAX_POINTS = 3;
constexpr float OPENING_BONUS = 0.15f;

// White space is collapsed first, so wrapped lines do not affect the length limits. Text after the
// last end mark is dropped.
void cut_paragraph(std::string_view paragraph, std::vector<std::string>& out) {
  std::string normal;
  for (const auto& word : text::split_white_space(paragraph)) {
    if (!normal.empty()) normal += ' ';
    normal += word;
  }
  size_t start = 0;
  for (size_t i = 0; i < normal.size(); ++i) {
    char c = normal[i];
    if (c != '.' && c != '!' && c != '?') continue;
    // A mark inside a token ends nothing: "3.14" stays whole, and "?!" ends at the "!".
    if (i + 1 < normal.size() && normal[i + 1] != ' ') continue;
    std::string_view candidate = text::trim(std::string_view(normal).substr(start, i + 1 - start));
    size_t n = text::char_count(candidate);
    if (n >= MIN_SENTENCE_CHARS && n <= MAX_SENTENCE_CHARS) out.emplace_back(candidate);
    // The start moves on even when the candidate was refused, so a short piece such as "Dr." is
    // lost, not joined to what follows.
    start = i + 1;
  }
}

}  // namespace

nlohmann::ordered_json summary_to_json(const Summary& summary) {
  nlohmann::ordered_json j;
  j["points"] = summary.points;
  j["ai"] = summary.ai;
  return j;
}

std::string serialize_summary(const Summary& summary) {
  // Invalid UTF-8 becomes the replacement character here; the default handler would throw.
  return summary_to_json(summary).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::vector<std::string> summary_sentences(std::string_view plain) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= plain.size()) {
    size_t brk = plain.find("\n\n", start);
    size_t end = brk == std::string_view::npos ? plain.size() : brk;
    cut_paragraph(plain.substr(start, end - start), out);
    if (brk == std::string_view::npos) break;
    start = brk + 2;
  }
  return out;
}

Summary extract_summary(std::string_view plain) {
  std::vector<std::string> sentences = summary_sentences(plain);
  if (sentences.size() < MIN_SENTENCES) return {};

  std::unordered_map<std::string, float> freq;
  for (const auto& [term, count] : count_terms(plain)) freq[term] = static_cast<float>(count);
  // Starting at 1 keeps the division below valid when the text has no terms.
  float maxfreq = 1.0f;
  for (const auto& [term, count] : freq) maxfreq = std::max(maxfreq, count);

  std::vector<float> scores(sentences.size());
  for (size_t i = 0; i < sentences.size(); ++i) {
    float sum = 0.0f;
    size_t n = 0;
    auto words = significant_words(sentences[i]);
    while (auto term = words.next()) {
      ++n;
      auto it = freq.find(*term);
      if (it != freq.end()) sum += it->second / maxfreq;
    }
    // The square root softens the advantage of long sentences without removing it. Four words at
    // half the top frequency give 2 / 2 = 1.0, sixteen give 8 / 4 = 2.0; among the first three
    // sentences that qualified, 0.15 is added. Without words, the divisor is 1.
    scores[i] = sum / std::sqrt(static_cast<float>(n == 0 ? 1 : n)) + (i < 3 ? OPENING_BONUS : 0.0f);
  }

  // Indices are ranked instead of sentences, so document order can be restored later; the stable
  // sort leaves ties with the earlier sentence first.
  std::vector<size_t> ranking(sentences.size());
  for (size_t i = 0; i < ranking.size(); ++i) ranking[i] = i;
  // Scores are never NaN (finite sums over positive counts), so > is a total order here.
  std::stable_sort(ranking.begin(), ranking.end(), [&](size_t a, size_t b) { return scores[a] > scores[b]; });

  std::vector<size_t> taken;
  std::unordered_set<std::string> seen;
  for (size_t i : ranking) {
    // Repeats differing only in case count once, so fewer than three points may come out.
    if (!seen.insert(text::to_lower(sentences[i])).second) continue;
    taken.push_back(i);
    if (taken.size() == MAX_POINTS) break;
  }
  std::sort(taken.begin(), taken.end());
  Summary summary;
  for (size_t i : taken) summary.points.push_back(sentences[i]);
  return summary;
}

}  // namespace pebblenook
