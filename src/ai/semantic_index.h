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

// The statements run under the library lock, each reading a page of rows at most (for the tests
// of their plans).
extern const char* const VECTORS_PAGE;
extern const char* const ITEMS_PAGE_TO_EMBED;
extern const char* const TEXT_TO_EMBED;
extern const char* const VECTOR_REFRESH;
extern const char* const VECTOR_FORGET;
extern const char* const VECTOR_STORE;

// Rows a page reads: a hold of the library lock reads one page, whatever the size of the library.
inline constexpr int64_t kEmbedPageRows = 256;

struct VectorsPage {
  int64_t kept = 0;        // vectors of this model whose item exists
  std::string last;        // the last vector id read, where the next page starts
  bool last_page = false;  // no vectors after this page
};

// The vectors after the id `after`, a page of them in id order: counts those of this model whose
// item exists; with drop_foreign the others (another model's, a removed item's) are deleted.
Result<VectorsPage> vectors_page(const Db& db, const std::string& after, bool drop_foreign,
                                 int64_t rows = kEmbedPageRows);

struct EmbedPage {
  std::vector<ItemToEmbed> items;  // new or changed text, in id order
  std::string last;                // the last item id read, where the next page starts
  bool last_page = false;          // no items after this page
};

// The items after the id `after`, a page of them in id order: refreshes the stamps of those whose
// text is unchanged, deletes the vector of one whose text became empty, and answers those whose
// text is new or changed.
Result<EmbedPage> page_to_embed(const Db& db, const std::string& after, int64_t rows = kEmbedPageRows);

// All pages at once, for a caller that has the database to itself: drops the vectors of other
// models and of items that are gone, then answers every page's items to embed.
Result<std::vector<ItemToEmbed>> select_items_to_embed(const Db& db);

// The number of this model's vectors whose item still exists (all pages at once).
Result<int64_t> count_embedded_items(const Db& db);

// Writes (or replaces) the item's vector, stamped with the mtime and size it was selected with.
Status store_vector(const Db& db, const ItemToEmbed& item, const std::vector<float>& vector);

// The stored form: each float in IEEE 754 little-endian order, 4 bytes each.
std::string vector_bytes(const std::vector<float>& vector);

}  // namespace pebblenook::ai
