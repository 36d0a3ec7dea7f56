/*
 * Turns rows of the items table into Item values and those into JSON text, and looks up single
 * items by id or by URL key. Loading runs through load_one, which selects ITEM_COLUMNS plus a
 * content column and hands the stepped statement to item_from_row. There RowReader pulls the
 * columns out by name and keeps the first failure, so a bad row gives an error and no half-filled
 * Item. The column order is shared knowledge: the positions in item_from_row follow ITEM_COLUMNS,
 * with content after it at 23.
 */
#include "library/item.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "library/library.h"
#include "text/unicode.h"
#include "web/url_key.h"

namespace pebblenook {

// Counted from 0, id is 0, link_status 21 and margins 22. A column added or moved here shifts the
// positions passed in item_from_row; a stale position still works, but falls back to the slower
// search by name. The coalesce calls turn a missing link_status or margins row into empty text,
// because RowReader refuses Null.
const char* const ITEM_COLUMNS =
    "items.id, items.kind, items.url, items.domain, items.title, items.description, items.note, "
    "items.tags, items.image_url, items.video, items.image_file, items.colors, items.favorite, "
    "items.words, items.ocr, items.created_at, items.status, items.progress, items.spaces, items.file, "
    "items.aspect, "
    "coalesce((SELECT status FROM link_status l WHERE l.url_key = items.url_key AND items.kind = 'bookmark'), '') "
    "AS link_status, "
    "coalesce((SELECT m FROM margins WHERE margins.image_file = items.image_file), '') AS margins";

// The unary plus keeps SQLite from using an index for the kind term, which steers the lookup to
// url_key.
const char* const BOOKMARK_BY_URL_KEY = "SELECT id FROM items WHERE url_key = ?1 AND +kind = 'bookmark' LIMIT 1";
const char* const PDF_BY_URL_KEY = "SELECT id FROM items WHERE url_key = ?1 AND +kind = 'pdf' LIMIT 1";

namespace {

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

// Reads columns by name, stopping at the first that is missing or of the wrong type.
class RowReader {
 public:
  explicit RowReader(const Stmt& row) : row_(row) {}

  // `usual` is where the column stands in ITEM_COLUMNS (the listings add content after them):
  // looked at first, it spares comparing the name with every column's (thousands of comparisons
  // for a page of 200 rows). Any other order is found by name.
  std::string text(const char* name, int usual) {
    // No SQLite type code is -1, so text alone is accepted.
    int col = find(name, usual, SQLITE_TEXT, -1);
    return col < 0 ? std::string() : row_.column_text(col);
  }
  int64_t integer(const char* name, int usual) {
    int col = find(name, usual, SQLITE_INTEGER, -1);
    return col < 0 ? 0 : row_.column_int(col);
  }
  double number(const char* name, int usual) {
    // Whole numbers may be stored as integers, so 1 is accepted as well as 1.0.
    int col = find(name, usual, SQLITE_FLOAT, SQLITE_INTEGER);
    return col < 0 ? 0 : row_.column_double(col);
  }
  const std::optional<std::string>& error() const { return error_; }

 private:
  int find(const char* name, int usual, int type, int other_type) {
    // After the first failure every later read gives an empty value or 0, so a caller can read all
    // its columns and check error() once.
    if (error_) return -1;
    // The position is only a hint: it may lie past the last column, or hold another name, and then
    // the name is searched for.
    const char* at_usual = usual < row_.column_count() ? sqlite3_column_name(row_.raw(), usual) : nullptr;
    int col = at_usual && strcasecmp(at_usual, name) == 0 ? usual : row_.column_index(name);
    if (col < 0) {
      error_ = fmt::format("Invalid column name: {}", name);
      return -1;
    }
    int actual = row_.column_type(col);
    if (actual != type && actual != other_type) {
      error_ = fmt::format("Invalid column type {} at index: {}, name: {}", type_name(actual), col, name);
      return -1;
    }
    return col;
  }

  const Stmt& row_;
  std::optional<std::string> error_;
};

// The path text with every byte sequence that is not UTF-8 replaced by U+FFFD.
std::string lossy_utf8(const std::string& s) {
  if (text::is_valid_utf8(s)) return s;
  std::string out;
  for (size_t i = 0; i < s.size();) text::append_utf8(out, text::next_char(s, i));
  return out;
}

std::string asset_path(const std::string& root, const std::string& name) {
  // Without this an item that has no file would get the path of the assets folder itself.
  if (name.empty()) return {};
  return lossy_utf8((std::filesystem::path(root) / "assets" / name).string());
}

// from_chars does not take a leading plus, so one is removed first. The whole piece has to be used
// up: "0.1x" gives nothing.
std::optional<float> parse_f32(std::string_view piece) {
  if (!piece.empty() && piece[0] == '+') piece.remove_prefix(1);
  float v = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
  if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return v;
}

// Answers four margins or none. Pieces that are not numbers from 0 to 0.2 are dropped before the
// count, so "0.1 0.3 0 0" leaves three values and gives an empty list, as does "0 0 0 0", which
// has nothing to trim.
std::vector<float> parse_margins(std::string_view text) {
  std::vector<float> values;
  for (const std::string& piece : text::split_white_space(text)) {
    auto v = parse_f32(piece);
    if (v && *v >= 0.0f && *v <= 0.2f) values.push_back(*v);
  }
  if (values.size() != 4) return {};
  for (float v : values)
    if (v > 0.0f) return values;
  return {};
}

// A float as the JSON number whose shortest spelling reads back as the same float.
nlohmann::ordered_json f32_json(float v) {
  if (!std::isfinite(v)) return nullptr;
  char buf[32];
  // Widening 0.1f directly would print as 0.10000000149011612; going through the shortest text
  // "0.1" gives the double 0.1. to_chars writes no terminator, and strtod needs one.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  *end = '\0';
  return std::strtod(buf, nullptr);
}

nlohmann::ordered_json f64_json(double v) {
  if (!std::isfinite(v)) return nullptr;
  return v;
}

// content_column is pasted into the SQL and must yield a column named content; the id is bound. An
// id without a row is an error here, not an empty result.
Result<Item> load_one(const Library& library, std::string_view id, const std::string& content_column) {
  auto stmt =
      library.db.prepare_kept(fmt::format("SELECT {}, {} FROM items WHERE id = ?1", ITEM_COLUMNS, content_column));
  if (!stmt) return make_error(stmt.error());
  stmt->bind(1, id);
  auto row = stmt->step();
  if (!row) return make_error(row.error());
  if (!*row) return make_error("Query returned no rows");
  return item_from_row(library, *stmt);
}

}  // namespace

Result<Item> item_from_row(const Library& library, const Stmt& row) {
  RowReader r(row);
  Item item;
  // When several columns are bad, the order of these reads decides which one the error names.
  std::string colors = r.text("colors", 11);
  item.id = r.text("id", 0);
  item.kind = r.text("kind", 1);
  item.url = r.text("url", 2);
  item.domain = r.text("domain", 3);
  item.title = r.text("title", 4);
  item.description = r.text("description", 5);
  item.content = r.text("content", 23);
  item.note = r.text("note", 6);
  item.tags = r.text("tags", 7);
  item.image_url = r.text("image_url", 8);
  item.video = r.text("video", 9);
  std::string image_file = r.text("image_file", 10);
  item.favorite = r.integer("favorite", 12) != 0;
  item.words = r.integer("words", 13);
  item.ocr = r.text("ocr", 14);
  item.link_status = r.text("link_status", 21);
  item.created_at = r.integer("created_at", 15);
  item.status = r.text("status", 16);
  item.progress = r.number("progress", 17);
  std::string spaces = r.text("spaces", 18);
  std::string file = r.text("file", 19);
  item.aspect = r.number("aspect", 20);
  std::string margins = r.text("margins", 22);
  // Checked before the paths and lists are built, since the strings read after a failure are empty
  // placeholders.
  if (r.error()) return make_error(*r.error());

  item.image_path = asset_path(library.root, image_file);
  item.file_path = asset_path(library.root, file);
  item.colors = text::split_white_space(colors);
  item.spaces = text::split_white_space(spaces);
  item.margins = parse_margins(margins);
  return item;
}

nlohmann::ordered_json item_to_json(const Item& item) {
  // Started as an array so that no margins come out as [] and not null.
  nlohmann::ordered_json margins = nlohmann::ordered_json::array();
  for (float m : item.margins) margins.push_back(f32_json(m));
  return nlohmann::ordered_json{
      {"id", item.id},
      {"kind", item.kind},
      {"url", item.url},
      {"domain", item.domain},
      {"title", item.title},
      {"description", item.description},
      {"content", item.content},
      {"note", item.note},
      {"tags", item.tags},
      {"image_url", item.image_url},
      {"video", item.video},
      {"image_path", item.image_path},
      {"colors", item.colors},
      {"aspect", f64_json(item.aspect)},
      {"margins", std::move(margins)},
      {"favorite", item.favorite},
      {"words", item.words},
      {"ocr", item.ocr},
      {"link_status", item.link_status},
      {"created_at", item.created_at},
      {"status", item.status},
      {"progress", f64_json(item.progress)},
      {"spaces", item.spaces},
      {"file_path", item.file_path},
  };
}

std::string serialize_item(const Item& item) {
  // With the default handler dump throws on text that is not UTF-8; this one writes U+FFFD in its
  // place.
  return item_to_json(item).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<Item> load_item(const Library& library, std::string_view id) {
  // substr counts characters, not bytes, so the cut never splits one. The alias is needed because
  // RowReader looks for the name content.
  return load_one(library, id, "substr(items.content, 1, 600) AS content");
}

Result<Item> load_item_full(const Library& library, std::string_view id) {
  return load_one(library, id, "items.content");
}

Result<std::optional<std::string>> find_bookmark_by_url_key(const Library& library, std::string_view kind,
                                                            std::string_view url) {
  std::string key = make_url_key(url);
  // An empty key would match any bookmark stored with an empty url_key, so it counts as not found,
  // as does every kind other than bookmark.
  if (kind != "bookmark" || key.empty()) return std::optional<std::string>();
  auto stmt = library.db.prepare_kept(BOOKMARK_BY_URL_KEY);
  if (!stmt) return make_error(stmt.error());
  stmt->bind(1, key);
  auto row = stmt->step();
  if (!row) return make_error(row.error());
  if (!*row) return std::optional<std::string>();
  return std::optional<std::string>(stmt->column_text(0));
}

// Runs the caller's statement to its end, taking id and image_file by position as columns 0 and 1.
// One bad row fails the whole call. Unlike asset_path, the path's bytes are kept as they are,
// without UTF-8 replacement.
Result<std::vector<std::pair<std::string, std::string>>> item_image_path(const Library& library, Stmt& rows) {
  std::vector<std::pair<std::string, std::string>> out;
  for (;;) {
    auto row = rows.step();
    if (!row) return make_error(row.error());
    if (!*row) return out;
    for (int col = 0; col < 2; ++col) {
      if (col >= rows.column_count()) return make_error(fmt::format("Invalid column index: {}", col));
      if (int type = rows.column_type(col); type != SQLITE_TEXT)
        return make_error(fmt::format("Invalid column type {} at index: {}, name: {}", type_name(type), col,
                                      sqlite3_column_name(rows.raw(), col)));
    }
    std::string id = rows.column_text(0);
    std::string image_file = rows.column_text(1);
    out.emplace_back(std::move(id), (std::filesystem::path(library.root) / "assets" / image_file).string());
  }
}

}  // namespace pebblenook
