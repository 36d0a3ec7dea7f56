#pragma once
// Items like a given one: by meaning when the item has neighbours, else by its most frequent terms.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "library/item.h"
#include "library/library.h"

namespace pebblenook {

// The text that stands for an item when it is embedded: title and body joined by ". ", at most 300
// characters. The body of a note or quote is its content; of anything else the first of
// description, note, OCR text and content that is not blank.
std::string item_query_string(const Item& item);
// The item's query vector, or none (text too short, no model, or the model failed).
std::optional<std::vector<float>> item_query_text(const Item& item);

// At most `limit` items like item `id`, best first: its semantic neighbours when an embedding is
// given and has any, else the full-text matches of its ten most frequent terms (title counted
// twice). The caller holds AppState.
Result<std::vector<Item>> related_terms_query(const Library& library, std::string_view id, int64_t limit,
                                              const std::optional<std::vector<float>>& embedding);

// The term path through SQL alone: every match ranked by rank_expression, the best `limit` but
// item `id` taken, then their rows read. related_terms_query gives the same items in the same
// order from the ranks in memory, and asks this where it cannot.
Result<std::vector<Item>> related_terms_by_sql(const Library& library, std::string_view id,
                                               const std::string& expression, int64_t limit);

// The match expression of the term path: the item's ten most frequent terms as phrases joined by
// " OR "; empty when the item has no term.
std::string related_match_expression(const Item& item);
// Those phrases, most frequent term first.
std::vector<std::string> related_match_phrases(const Item& item);

}  // namespace pebblenook
