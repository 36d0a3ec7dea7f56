#include "ai/semantic_index.h"

#include <cstring>
#include <functional>
#include <optional>

#include "ai/model_files.h"
#include "core/sha256.h"
#include "markdown/plain_text.h"

namespace pebblenook::ai {
namespace {

constexpr const char* kDropForeign = "DELETE FROM vectors WHERE model != ?1 OR id NOT IN (SELECT id FROM items)";
constexpr const char* kStale =
    "SELECT items.id, items.mtime, items.size, items.title, items.description, items.note, items.tags,\n"
    "                   substr(items.content, 1, 4000), items.ocr, v.hash\n"
    "                 FROM items LEFT JOIN vectors v ON v.id = items.id\n"
    "                 WHERE v.id IS NULL OR v.mtime != items.mtime OR v.size != items.size";
constexpr const char* kRefresh = "UPDATE vectors SET mtime = ?1, size = ?2 WHERE id = ?3";
constexpr const char* kForget = "DELETE FROM vectors WHERE id = ?1";
constexpr const char* kStore =
    "INSERT OR REPLACE INTO vectors (id, model, hash, mtime, size, v) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr const char* kCount = "SELECT count(*) FROM vectors WHERE model = ?1 AND id IN (SELECT id FROM items)";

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

Status run_with(const Db& db, const char* sql, const std::function<void(Stmt&)>& bind) {
  auto stmt = db.prepare(sql);
  if (!stmt) return make_error(stmt.error());
  bind(*stmt);
  return stmt->run();
}

}  // namespace

int64_t text_hash(std::string_view text) {
  Sha256Digest digest = sha256_digest(text);
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | digest[static_cast<size_t>(i)];
  int64_t signed_bits;
  std::memcpy(&signed_bits, &bits, sizeof bits);
  return signed_bits;
}

Result<std::vector<ItemToEmbed>> select_items_to_embed(const Db& db) {
  if (auto dropped = run_with(db, kDropForeign, [](Stmt& s) { s.bind(1, kEmbeddingModelName); }); !dropped)
    return Error{dropped.error()};
  auto stmt = db.prepare(kStale);
  if (!stmt) return Error{stmt.error()};
  struct Row {
    ItemToEmbed item;
    std::optional<int64_t> old_hash;
  };
  std::vector<Row> rows;
  for (;;) {
    auto more = stmt->step();
    if (!more) return Error{more.error()};
    if (!*more) break;
    if (auto ok = expect_type(*stmt, 0, SQLITE_TEXT); !ok) return Error{ok.error()};
    for (int col : {1, 2})
      if (auto ok = expect_type(*stmt, col, SQLITE_INTEGER); !ok) return Error{ok.error()};
    for (int col = 3; col <= 8; ++col)
      if (auto ok = expect_type(*stmt, col, SQLITE_TEXT); !ok) return Error{ok.error()};
    if (auto ok = expect_type(*stmt, 9, SQLITE_INTEGER, true); !ok) return Error{ok.error()};
    Row row;
    row.item.id = stmt->column_text(0);
    row.item.mtime = stmt->column_int(1);
    row.item.size = stmt->column_int(2);
    row.item.text = item_embedding_text(stmt->column_text(3), stmt->column_text(4), stmt->column_text(5),
                                        stmt->column_text(6), stmt->column_text(7), stmt->column_text(8));
    row.item.hash = text_hash(row.item.text);
    if (!stmt->column_is_null(9)) row.old_hash = stmt->column_int(9);
    rows.push_back(std::move(row));
  }
  std::vector<ItemToEmbed> out;
  for (auto& row : rows) {
    if (row.item.text.empty()) {
      // Its old vector would still find it by a meaning it no longer has.
      if (row.old_hash) {
        auto forgot = run_with(db, kForget, [&](Stmt& s) { s.bind(1, row.item.id); });
        if (!forgot) return Error{forgot.error()};
      }
      continue;
    }
    if (row.old_hash && *row.old_hash == row.item.hash) {
      auto refreshed = run_with(
          db, kRefresh, [&](Stmt& s) { s.bind(1, row.item.mtime).bind(2, row.item.size).bind(3, row.item.id); });
      if (!refreshed) return Error{refreshed.error()};
      continue;
    }
    out.push_back(std::move(row.item));
  }
  return out;
}

Result<int64_t> count_embedded_items(const Db& db) {
  auto stmt = db.prepare(kCount);
  if (!stmt) return Error{stmt.error()};
  stmt->bind(1, kEmbeddingModelName);
  auto row = stmt->step();
  if (!row) return Error{row.error()};
  return stmt->column_int(0);
}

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
  std::string bytes = vector_bytes(vector);
  return run_with(db, kStore, [&](Stmt& s) {
    s.bind(1, item.id).bind(2, kEmbeddingModelName).bind(3, item.hash).bind(4, item.mtime).bind(5, item.size);
    s.bind_blob(6, bytes.data(), bytes.size());
  });
}

}  // namespace pebblenook::ai
