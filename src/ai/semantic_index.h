#pragma once
// The vectors table kept in step with the items: which items need embedding (new or changed
// text), refreshing the stamps of items whose text did not change, storing vectors and counting
// them. The background job that drives these lives with the other jobs.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "library/db.h"

namespace pebblenook::ai {

struct ItemToEmbed {
  std::string id;
  std::string text;  // item_embedding_text of the item
  int64_t hash = 0;  // text_hash of text
  int64_t mtime = 0;
  int64_t size = 0;
};

// The first 8 bytes of the SHA-256 of the text, read as a little-endian signed integer.
int64_t text_hash(std::string_view text);

// Drops vectors of other models and of items that are gone, refreshes the stamps of items whose
// text is unchanged, deletes the vector of an item whose text became empty, and answers the items
// whose text is new or changed, in the order of the query's rows.
Result<std::vector<ItemToEmbed>> select_items_to_embed(const Db& db);

// The number of this model's vectors whose item still exists.
Result<int64_t> count_embedded_items(const Db& db);

// Writes (or replaces) the item's vector, stamped with the mtime and size it was selected with.
Status store_vector(const Db& db, const ItemToEmbed& item, const std::vector<float>& vector);

// The stored form: each float in IEEE 754 little-endian order, 4 bytes each.
std::string vector_bytes(const std::vector<float>& vector);

}  // namespace pebblenook::ai
