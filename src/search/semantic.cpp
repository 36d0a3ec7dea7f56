/*
 * Search by meaning: embeds a query, scores it against the stored vectors and passes on the best
 * items. embed_query returns a vector from the cache or the installed embedder. nearest_items
 * scores by dot product, through the library's in-memory index when that answers and by scanning
 * the vectors table otherwise. similar_items and semantic_step then drop hits far below the best
 * one, and fill_ranked_table stores a ranking where SQL can join it.
 */
#include "search/semantic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "text/unicode.h"

namespace pebblenook {
namespace {

std::mutex embedder_mu;
// Guarded by embedder_mu. Callers get their own shared_ptr, so an embedder in use stays alive when
// another is installed.
std::shared_ptr<Embedder> installed_embedder;

const char* sqlite_type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

Error column_type_error(const Stmt& stmt, int col) {
  const char* name = sqlite3_column_name(stmt.raw(), col);
  return make_error(std::string("Invalid column type ") + sqlite_type_name(stmt.column_type(col)) +
                    " at index: " + std::to_string(col) + ", name: " + (name ? name : ""));
}

// IEEE total order, greatest first; a stable sort keeps the query's order among equal scores.
bool total_order_greater(float a, float b) {
  int32_t ia, ib;
  std::memcpy(&ia, &a, 4);
  std::memcpy(&ib, &b, 4);
  // Float bits already sort as integers when positive, but negatives sort backwards. For a
  // negative value the shifts give 0x7FFFFFFF, which flips all bits but the sign: -1 becomes
  // 0xC07FFFFF and -2 becomes 0xBFFFFFFF, so -1 ranks higher. NaN gets a fixed place too, which
  // keeps the sort's ordering consistent.
  ia ^= static_cast<int32_t>(static_cast<uint32_t>(ia >> 31) >> 1);
  ib ^= static_cast<int32_t>(static_cast<uint32_t>(ib >> 31) >> 1);
  return ia > ib;
}

// Rows are scored in batches so the sums of several rows advance together: each row's sum still
// runs in index order from zero (the result is bit for bit that of one row at a time), but the
// processor overlaps the additions of different rows instead of waiting on one long chain.
constexpr size_t BATCH = 8;

// Holds rows until BATCH of them can be scored at once. Row r starts at values[r * dims], and only
// the first count rows hold current data.
struct Batch {
  size_t dims;
  std::vector<float> values;  // BATCH x dims
  std::vector<std::string> ids;
  size_t count = 0;

  explicit Batch(size_t d) : dims(d), values(BATCH * d) { ids.resize(BATCH); }

  // Adds the rows that reach the minimum to out in the order they were read, then empties the
  // batch. The query must have dims values. The sums run over all BATCH rows, but only the first
  // count are reported; their ids are moved out and must be set again before the next call.
  void score(const std::vector<float>& q, float minimum, std::vector<Hit>& out) {
    float acc[BATCH] = {};
    for (size_t k = 0; k < dims; ++k) {
      float qk = q[k];
      for (size_t r = 0; r < BATCH; ++r) acc[r] += qk * values[r * dims + k];
    }
    for (size_t r = 0; r < count; ++r)
      if (acc[r] >= minimum) out.push_back({std::move(ids[r]), acc[r]});  // NaN never passes
    count = 0;
  }
};

}  // namespace

std::shared_ptr<Embedder> query_embedder() {
  std::lock_guard<std::mutex> lock(embedder_mu);
  return installed_embedder;
}

void install_query_embedder(std::shared_ptr<Embedder> embedder) {
  std::lock_guard<std::mutex> lock(embedder_mu);
  installed_embedder = std::move(embedder);
}

// The cache holds one text and its vector, which suits repeated requests for the same query, such
// as further pages of a list. The caller gets a copy, so a later store cannot change it.
std::optional<std::vector<float>> QueryCache::find(const std::string& text) {
  std::lock_guard<std::mutex> lock(mu_);
  if (vector_ && text_ == text) return vector_;
  return std::nullopt;
}

void QueryCache::store(std::string text, std::vector<float> vector) {
  std::lock_guard<std::mutex> lock(mu_);
  text_ = std::move(text);
  vector_ = std::move(vector);
}

QueryCache& process_query_cache() {
  static QueryCache cache;
  return cache;
}

std::optional<std::vector<float>> embed_query(Embedder& embedder, std::string_view raw, QueryCache& cache) {
  std::string text(text::trim(raw));
  if (text.empty()) return std::nullopt;
  bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // One or two ASCII characters say too little to embed. Other scripts are exempt because a single
  // character can be a whole word.
  if (ascii && text.size() < 3) return std::nullopt;
  // Checked before the cache, so a model that is not ready gives no vector even for a text
  // embedded earlier.
  if (!embedder.ready()) return std::nullopt;
  if (auto cached = cache.find(text)) return cached;
  // The model sees the task prefix, while the cache is keyed by the trimmed text alone. A failure
  // is logged and not cached, so the next request tries again.
  auto vector = embedder.embed("task: search result | query: " + text);
  if (!vector) {
    std::fprintf(stderr, "search by meaning: %s\n", vector.error().c_str());
    return std::nullopt;
  }
  cache.store(text, *vector);
  return std::move(*vector);
}

std::optional<std::vector<float>> embed_query(std::string_view text) {
  auto embedder = query_embedder();
  if (!embedder) return std::nullopt;
  return embed_query(*embedder, text, process_query_cache());
}

// Scans every vector of the current model and returns at most n hits scoring at least minimum,
// best first.
Result<std::vector<Hit>> nearest_items(const Db& db, const std::vector<float>& query, float minimum, size_t n) {
  auto stmt = db.prepare("SELECT id, v FROM vectors WHERE model = ?1");
  if (!stmt) return Error{stmt.error()};
  stmt->bind(1, EMBEDDING_MODEL);
  std::vector<Hit> hits;
  const size_t dims = query.size();
  const size_t want_bytes = dims * sizeof(float);
  Batch batch(dims);
  for (;;) {
    auto row = stmt->step();
    if (!row) return Error{row.error()};
    if (!*row) break;
    if (stmt->column_type(1) != SQLITE_BLOB) return column_type_error(*stmt, 1);
    const void* blob = sqlite3_column_blob(stmt->raw(), 1);
    // A vector of another length cannot be compared with the query. Skipping it leaves batch.count
    // alone, so the next row takes the same slot.
    if (static_cast<size_t>(sqlite3_column_bytes(stmt->raw(), 1)) != want_bytes) continue;
    if (stmt->column_type(0) != SQLITE_TEXT) return column_type_error(*stmt, 0);
    // The stored floats are little-endian, as this machine's.
    if (want_bytes) std::memcpy(&batch.values[batch.count * dims], blob, want_bytes);
    batch.ids[batch.count] = stmt->column_text(0);
    if (++batch.count == BATCH) batch.score(query, minimum, hits);
  }
  if (batch.count) {
    // The last batch is usually part full, and its unused rows still hold floats from the batch
    // before.
    std::fill(batch.values.begin() + batch.count * dims, batch.values.end(), 0.0f);
    batch.score(query, minimum, hits);
  }
  std::stable_sort(hits.begin(), hits.end(),
                   [](const Hit& a, const Hit& b) { return total_order_greater(a.score, b.score); });
  if (hits.size() > n) hits.resize(n);
  return hits;
}

Result<std::vector<Hit>> nearest_items(const Library& library, const std::vector<float>& query, float minimum,
                                       size_t n) {
  // When there is no index, or it gives no answer, the table scan below does the work.
  if (library.vectors)
    if (auto hits = library.vectors->nearest(library.db, query, minimum, n)) return std::move(*hits);
  return nearest_items(library.db, query, minimum, n);
}

void attach_vector_index(Library& library) {
  auto index = VectorIndex::attach(library.db, EMBEDDING_MODEL);
  // A failure here is not fatal: it is logged, library.vectors is left unset by this call, and
  // searches can still scan the table.
  if (!index) {
    std::fprintf(stderr, "vectors in memory: %s\n", index.error().c_str());
    return;
  }
  library.vectors = std::move(*index);
}

Result<std::vector<Hit>> similar_items(const Library& library, const std::vector<float>& vector, std::string_view id,
                                       size_t limit) {
  // Asks for more than the limit because the item itself is normally among its own nearest hits
  // and is removed below. The result can therefore exceed the limit, and the caller has to cut it.
  auto hits = nearest_items(library, vector, 0.15f, limit + 4);
  if (!hits) return hits;
  std::vector<Hit> others;
  for (auto& h : *hits)
    if (h.id != id) others.push_back(std::move(h));
  if (others.empty()) return others;
  // The bar follows the best hit other than the item itself, whose own high score would set it too
  // high. With a best score of 0.8, hits under 0.56 are dropped.
  float threshold = 0.7f * others.front().score;
  std::vector<Hit> kept;
  for (auto& h : others)
    if (h.score >= threshold) kept.push_back(std::move(h));
  return kept;
}

// Replaces the previous ranking with this one, numbering from 1 in the order given. The table is
// temporary, so it belongs to this connection alone. A repeated id keeps its first and better
// place.
Status fill_ranked_table(const Db& db, const std::vector<Hit>& hits) {
  auto made = db.exec(
      "CREATE TEMP TABLE IF NOT EXISTS ranked (id TEXT PRIMARY KEY, n INTEGER NOT NULL); "
      "DELETE FROM temp.ranked;");
  if (!made) return made;
  auto stmt = db.prepare("INSERT OR IGNORE INTO temp.ranked (id, n) VALUES (?1, ?2)");
  if (!stmt) return make_error(stmt.error());
  int64_t position = 0;
  for (const auto& h : hits) {
    stmt->bind(1, h.id).bind(2, ++position);
    auto done = stmt->run();
    if (!done) return done;
    // SQLite takes new bindings only after a reset, so this must come before the next turn of the
    // loop.
    auto reset = stmt->reset();
    if (!reset) return reset;
  }
  return {};
}

// Returns true once temp.ranked holds the hits within three quarters of the best score: with a
// best of 0.8, those from 0.6 up. On false nothing reached 0.25 and the table was not touched, so
// it may be missing or hold an older ranking.
Result<bool> semantic_step(const Library& library, const std::vector<float>& vector) {
  auto hits = nearest_items(library, vector, 0.25f, 200);
  if (!hits) return Error{hits.error()};
  if (hits->empty()) return false;
  float threshold = 0.75f * hits->front().score;
  std::vector<Hit> kept;
  for (auto& h : *hits)
    if (h.score >= threshold) kept.push_back(std::move(h));
  auto filled = fill_ranked_table(library.db, kept);
  if (!filled) return Error{filled.error()};
  return true;
}

// Runs a statement whose parameters are already bound to its end. An error in any row discards the
// items read so far.
Result<std::vector<Item>> collect_item_rows(const Library& library, Stmt& stmt) {
  std::vector<Item> items;
  for (;;) {
    auto row = stmt.step();
    if (!row) return Error{row.error()};
    if (!*row) return items;
    auto item = item_from_row(library, stmt);
    if (!item) return Error{item.error()};
    items.push_back(std::move(*item));
  }
}

}  // namespace pebblenook
