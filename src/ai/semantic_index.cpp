/*
 * Finds the items whose stored vector is missing or out of date, and reads and writes the vectors
 * table. The work goes in pages chained by id: a caller passes the last id of one page as the
 * start of the next until last_page is set. vectors_page clears out foreign vectors first;
 * page_to_embed then compares stamps, and reads and hashes the text only where they differ. What
 * it returns is embedded by the caller and comes back through store_vector with the same hash and
 * stamps.
 */
#include "ai/semantic_index.h"

#include <cstring>
#include <functional>
#include <optional>

#include "ai/model_files.h"
#include "core/sha256.h"
#include "markdown/plain_text.h"

namespace pebblenook::ai {
namespace {

// The item texts of the new or changed rows of a page, by key.
constexpr const char* kText =
    "SELECT title, description, note, tags, substr(content, 1, 4000), ocr FROM items WHERE id = ?1";
// Leaves the hash and the vector as they are; only the stamps move.
constexpr const char* kRefresh = "UPDATE vectors SET mtime = ?1, size = ?2 WHERE id = ?3";
constexpr const char* kForget = "DELETE FROM vectors WHERE id = ?1";
constexpr const char* kStore =
    "INSERT OR REPLACE INTO vectors (id, model, hash, mtime, size, v) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

// A column of another type than the query promises fails the whole selection.
Status expect_type(const Stmt& stmt, int col, int type, bool nullable = false) {
  int actual = stmt.column_type(col);
  if (actual == type || (nullable && actual == SQLITE_NULL)) return {};
  const char* name = sqlite3_column_name(stmt.raw(), col);
  return make_error(std::string("Invalid column type ") + type_name(actual) + " at index: " + std::to_string(col) +
                    ", name: " + (name ? name : ""));
}

// The callback runs before this returns, so the callers' lambdas can capture locals by reference.
Status run_with(const Db& db, const char* sql, const std::function<void(Stmt&)>& bind) {
  auto stmt = db.prepare(sql);
  if (!stmt) return make_error(stmt.error());
  bind(*stmt);
  return stmt->run();
}

}  // namespace

// Going from byte 7 down to 0 leaves digest[0] lowest: a digest starting 01 followed by seven zero
// bytes gives 1, and 00 01 followed by six zero bytes gives 256. memcpy keeps the bit pattern, so
// a set top bit gives a negative number.
int64_t text_hash(std::string_view text) {
  Sha256Digest digest = sha256_digest(text);
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | digest[static_cast<size_t>(i)];
  int64_t signed_bits;
  std::memcpy(&signed_bits, &bits, sizeof bits);
  return signed_bits;
}

// The second column is 1 for a vector to drop: another model's, or one without an item.
const char* const VECTORS_PAGE =
    "SELECT v.id, v.model != ?3 OR NOT EXISTS (SELECT 1 FROM items WHERE items.id = v.id) FROM vectors v "
    "WHERE v.id > ?1 ORDER BY v.id LIMIT ?2";
// The limit sits inside the subquery, so it counts items before the join. The left join keeps
// items without a vector; v.id IS NULL flags them, since comparing their null stamps would not.
// INDEXED BY makes preparing fail if the index is missing, rather than letting SQLite choose
// another plan.
const char* const ITEMS_PAGE_TO_EMBED =
    "SELECT p.id, p.mtime, p.size, v.hash, v.id IS NULL OR v.mtime != p.mtime OR v.size != p.size "
    "FROM (SELECT id, mtime, size FROM items INDEXED BY items_stamps WHERE id > ?1 ORDER BY id LIMIT ?2) AS p "
    "LEFT JOIN vectors v ON v.id = p.id";
const char* const TEXT_TO_EMBED = kText;
const char* const VECTOR_REFRESH = kRefresh;
const char* const VECTOR_FORGET = kForget;
const char* const VECTOR_STORE = kStore;

Result<VectorsPage> vectors_page(const Db& db, const std::string& after, bool drop_foreign, int64_t rows) {
  auto stmt = db.prepare(VECTORS_PAGE);
  if (!stmt) return Error{stmt.error()};
  stmt->bind(1, after).bind(2, rows).bind(3, kEmbeddingModelName);
  VectorsPage page;
  // Ids are gathered during the read and deleted after the loop, so rows are not removed from
  // under the running query.
  std::vector<std::string> foreign;
  int64_t seen = 0;
  for (;;) {
    auto more = stmt->step();
    if (!more) return Error{more.error()};
    if (!*more) break;
    // Checked before the text is read, since SQLite leaves a column's reported type undefined
    // after a conversion.
    if (auto ok = expect_type(*stmt, 0, SQLITE_TEXT); !ok) return Error{ok.error()};
    ++seen;
    page.last = stmt->column_text(0);
    if (stmt->column_int(1) != 0)
      foreign.push_back(page.last);
    else
      ++page.kept;
  }
  // A full page does not prove the end: 512 vectors at 256 a page take a third, empty read. rows
  // must be above zero, or an empty page would not count as the last.
  page.last_page = seen < rows;
  if (drop_foreign)
    for (const auto& id : foreign)
      if (auto forgot = run_with(db, kForget, [&](Stmt& s) { s.bind(1, id); }); !forgot) return Error{forgot.error()};
  return page;
}

Result<EmbedPage> page_to_embed(const Db& db, const std::string& after, int64_t rows) {
  // A row whose stamps differ, or that has no vector yet; old_hash is empty in the second case.
  struct Stale {
    std::string id;
    int64_t mtime = 0;
    int64_t size = 0;
    std::optional<int64_t> old_hash;
  };
  std::vector<Stale> stale;
  EmbedPage page;
  {
    auto stmt = db.prepare(ITEMS_PAGE_TO_EMBED);
    if (!stmt) return Error{stmt.error()};
    stmt->bind(1, after).bind(2, rows);
    int64_t seen = 0;
    for (;;) {
      auto more = stmt->step();
      if (!more) return Error{more.error()};
      if (!*more) break;
      if (auto ok = expect_type(*stmt, 0, SQLITE_TEXT); !ok) return Error{ok.error()};
      for (int col : {1, 2})
        if (auto ok = expect_type(*stmt, col, SQLITE_INTEGER); !ok) return Error{ok.error()};
      if (auto ok = expect_type(*stmt, 3, SQLITE_INTEGER, true); !ok) return Error{ok.error()};
      ++seen;
      std::string id = stmt->column_text(0);
      // The joined result has no ordering of its own, so the largest id seen becomes the cursor
      // rather than the id of the final row.
      if (id > page.last) page.last = id;
      // Matching stamps settle it without reading the text; the cursor has already moved past this
      // item.
      if (stmt->column_int(4) == 0) continue;
      Stale row{std::move(id), stmt->column_int(1), stmt->column_int(2), std::nullopt};
      if (!stmt->column_is_null(3)) row.old_hash = stmt->column_int(3);
      stale.push_back(std::move(row));
    }
    page.last_page = seen < rows;
  }
  if (stale.empty()) return page;
  auto text = db.prepare(kText);
  if (!text) return Error{text.error()};
  for (auto& row : stale) {
    // The statement is reused for each row, and SQLite refuses new bindings until it is reset.
    text->reset();
    text->bind(1, row.id);
    auto found = text->step();
    if (!found) return Error{found.error()};
    if (!*found) continue;  // gone since the page was read: nothing to embed
    for (int col = 0; col <= 5; ++col)
      if (auto ok = expect_type(*text, col, SQLITE_TEXT); !ok) return Error{ok.error()};
    ItemToEmbed item;
    item.id = std::move(row.id);
    // The stamps come from the page read, not from a fresh look. If the item's stamps change after
    // that, they no longer match the stored ones and a later pass selects it again.
    item.mtime = row.mtime;
    item.size = row.size;
    item.text = item_embedding_text(text->column_text(0), text->column_text(1), text->column_text(2),
                                    text->column_text(3), text->column_text(4), text->column_text(5));
    item.hash = text_hash(item.text);
    if (item.text.empty()) {
      // Its old vector would still find it by a meaning it no longer has.
      if (row.old_hash)
        if (auto forgot = run_with(db, kForget, [&](Stmt& s) { s.bind(1, item.id); }); !forgot)
          return Error{forgot.error()};
      continue;
    }
    // The stamps moved but the text is the same, so new stamps are enough and the costly embedding
    // is skipped.
    if (row.old_hash && *row.old_hash == item.hash) {
      auto refreshed =
          run_with(db, kRefresh, [&](Stmt& s) { s.bind(1, item.mtime).bind(2, item.size).bind(3, item.id); });
      if (!refreshed) return Error{refreshed.error()};
      continue;
    }
    page.items.push_back(std::move(item));
  }
  return page;
}

// Dropping foreign vectors has to come first: page_to_embed does not look at the model, so another
// model's vector with matching stamps would pass as up to date.
Result<std::vector<ItemToEmbed>> select_items_to_embed(const Db& db) {
  for (std::string after;;) {
    auto page = vectors_page(db, after, true);
    if (!page) return Error{page.error()};
    if (page->last_page) break;
    after = page->last;
  }
  std::vector<ItemToEmbed> out;
  for (std::string after;;) {
    auto page = page_to_embed(db, after);
    if (!page) return Error{page.error()};
    for (auto& item : page->items) out.push_back(std::move(item));
    if (page->last_page) return out;
    after = page->last;
  }
}

// Passes false for drop_foreign, so counting deletes nothing.
Result<int64_t> count_embedded_items(const Db& db) {
  int64_t count = 0;
  for (std::string after;;) {
    auto page = vectors_page(db, after, false);
    if (!page) return Error{page.error()};
    count += page->kept;
    if (page->last_page) return count;
    after = page->last;
  }
}

// Shifting the bits gives the same bytes on any host: 1.0f is 0x3F800000 and becomes 00 00 80 3F.
std::string vector_bytes(const std::vector<float>& vector) {
  std::string bytes;
  bytes.reserve(vector.size() * 4);
  for (float f : vector) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
  }
  return bytes;
}

Status store_vector(const Db& db, const ItemToEmbed& item, const std::vector<float>& vector) {
  // Kept outside the callback so that the bytes outlive the statement that uses them.
  std::string bytes = vector_bytes(vector);
  return run_with(db, kStore, [&](Stmt& s) {
    s.bind(1, item.id).bind(2, kEmbeddingModelName).bind(3, item.hash).bind(4, item.mtime).bind(5, item.size);
    s.bind_blob(6, bytes.data(), bytes.size());
  });
}

}  // namespace pebblenook::ai
