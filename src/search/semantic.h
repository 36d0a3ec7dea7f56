#pragma once
// Search by meaning: query vectors, the nearest stored vectors, and the `ranked` table that hands
// a semantic order to SQL.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "library/db.h"
#include "library/item.h"
#include "library/library.h"
#include "search/vector_index.h"

namespace pebblenook {

// The model whose stored vectors the searches read.
inline constexpr const char* EMBEDDING_MODEL = "embeddinggemma-300m-q4";

// The embedding model as search needs it. The local AI provides the real one (its model lock, lazy
// load and idle unload live behind embed); until it is installed no model is ready.
class Embedder {
 public:
  virtual ~Embedder() = default;
  // True when the model files are all present.
  virtual bool ready() = 0;
  // One unit-length vector for the text exactly as given, or the error text.
  virtual Result<std::vector<float>> embed(std::string_view text) = 0;
};

// The process-wide embedder that the commands use; none (no vector) until one is installed.
std::shared_ptr<Embedder> query_embedder();
void install_query_embedder(std::shared_ptr<Embedder> embedder);

// One remembered query and its vector, so the pages of one search embed the query once.
class QueryCache {
 public:
  std::optional<std::vector<float>> find(const std::string& text);
  void store(std::string text, std::vector<float> vector);

 private:
  std::mutex mu_;
  std::string text_;
  std::optional<std::vector<float>> vector_;
};
QueryCache& process_query_cache();

// Never fails: a blank text, a short ASCII text (under 3 characters), a model that is not ready or
// fails give no vector; a failure is one line on standard error.
std::optional<std::vector<float>> embed_query(Embedder& embedder, std::string_view text, QueryCache& cache);
// With the installed embedder and the process cache.
std::optional<std::vector<float>> embed_query(std::string_view text);

// Stored vectors of EMBEDDING_MODEL scoring at least `minimum`, best first, at most n, read
// through SQL: every row's floats, scored one after another.
Result<std::vector<Hit>> nearest_items(const Db& db, const std::vector<float>& query, float minimum, size_t n);
// The same hits, from the library's vectors in memory when they can answer, else through SQL.
Result<std::vector<Hit>> nearest_items(const Library& library, const std::vector<float>& query, float minimum,
                                       size_t n);
// The neighbours of an item's vector without the item itself, within 0.7 of the best; up to limit + 4.
Result<std::vector<Hit>> similar_items(const Library& library, const std::vector<float>& vector, std::string_view id,
                                       size_t limit);
// Replaces the temporary table ranked (id, n) by the hits at positions 1, 2, ...
Status fill_ranked_table(const Db& db, const std::vector<Hit>& hits);
// The semantic step of a listing: true when hits were kept in ranked (the fused form applies).
Result<bool> semantic_step(const Library& library, const std::vector<float>& vector);

// Attaches the in-memory vectors to a library just opened and starts loading them in the
// background. A failure leaves the library searching through SQL, with a line on standard error.
void attach_vector_index(Library& library);

// Runs a bound item query (ITEM_COLUMNS plus content) and maps its rows in order.
Result<std::vector<Item>> collect_item_rows(const Library& library, Stmt& stmt);

}  // namespace pebblenook
