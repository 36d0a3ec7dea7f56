/*
 * Holds the SQL that builds the index database and the conditions by which background jobs find
 * their rows. The items table is the centre: triggers on it keep the full-text index, the margins
 * list, the tag counts and the item count in step with each row change. ITEMS_SCHEMA must run
 * first, then SIDE_TABLES, because the later statements name tables made by these two. The fill
 * statements load rows that existed before the triggers did.
 */
#include "library/schema.h"

#include <fmt/format.h>

namespace pebblenook {

// Plain CREATE statements, so this fails while an items table exists. items_fts stores no text of
// its own but reads it from items by rid. To remove an entry, fts5 needs the exact old texts,
// which is why an update sends 'delete' with the old values before inserting the new ones. A
// column added to items_fts must therefore be added to each list in the three triggers, in the
// same order. The tokenizer stems words and drops accents, so "running" finds "run".
const char* const ITEMS_SCHEMA = R"sql(
CREATE TABLE items (
  rid INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  mtime INTEGER NOT NULL,
  size INTEGER NOT NULL,
  kind TEXT NOT NULL,
  url TEXT NOT NULL,
  url_key TEXT NOT NULL,
  domain TEXT NOT NULL,
  title TEXT NOT NULL,
  description TEXT NOT NULL,
  content TEXT NOT NULL,
  note TEXT NOT NULL,
  tags TEXT NOT NULL,
  image_url TEXT NOT NULL,
  video TEXT NOT NULL,
  image_file TEXT NOT NULL,
  colors TEXT NOT NULL,
  favorite INTEGER NOT NULL,
  words INTEGER NOT NULL,
  ocr TEXT NOT NULL,
  ocr_done INTEGER NOT NULL,
  status TEXT NOT NULL,
  progress REAL NOT NULL,
  spaces TEXT NOT NULL,
  file TEXT NOT NULL,
  aspect REAL NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX items_status ON items(status) WHERE status != '';
CREATE INDEX items_created ON items(created_at DESC);
CREATE INDEX items_url_key ON items(url_key);
CREATE VIRTUAL TABLE items_fts USING fts5(
  title, description, content, note, tags, domain, ocr,
  content='items', content_rowid='rid', tokenize='porter unicode61 remove_diacritics 2'
);
CREATE TRIGGER items_ai AFTER INSERT ON items BEGIN
  INSERT INTO items_fts(rowid, title, description, content, note, tags, domain, ocr)
  VALUES (new.rid, new.title, new.description, new.content, new.note, new.tags, new.domain, new.ocr);
END;
CREATE TRIGGER items_ad AFTER DELETE ON items BEGIN
  INSERT INTO items_fts(items_fts, rowid, title, description, content, note, tags, domain, ocr)
  VALUES ('delete', old.rid, old.title, old.description, old.content, old.note, old.tags, old.domain, old.ocr);
END;
CREATE TRIGGER items_au AFTER UPDATE ON items BEGIN
  INSERT INTO items_fts(items_fts, rowid, title, description, content, note, tags, domain, ocr)
  VALUES ('delete', old.rid, old.title, old.description, old.content, old.note, old.tags, old.domain, old.ocr);
  INSERT INTO items_fts(rowid, title, description, content, note, tags, domain, ocr)
  VALUES (new.rid, new.title, new.description, new.content, new.note, new.tags, new.domain, new.ocr);
END;
)sql";

// Can be run on each open. The tables have no foreign key to items and are keyed by id, url_key,
// domain or image_file, not by rid, so their rows still fit after items is dropped and built again
// with new rids. A partial index such as items_tags serves only queries whose own WHERE clause
// implies its condition.
const char* const SIDE_TABLES = R"sql(
CREATE TABLE IF NOT EXISTS link_status (
  url_key TEXT PRIMARY KEY, status TEXT NOT NULL, checked_at INTEGER NOT NULL);
DROP TABLE IF EXISTS preview_tried;
CREATE TABLE IF NOT EXISTS previews_asked (url_key TEXT PRIMARY KEY, tried_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS icons_asked (domain TEXT PRIMARY KEY, asked_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS tweets_asked (url_key TEXT PRIMARY KEY, asked_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS vectors (
  id TEXT PRIMARY KEY, model TEXT NOT NULL, hash INTEGER NOT NULL, mtime INTEGER NOT NULL,
  size INTEGER NOT NULL, v BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS ai_tried (
  id TEXT NOT NULL, task TEXT NOT NULL, at INTEGER NOT NULL, PRIMARY KEY (id, task));
CREATE TABLE IF NOT EXISTS margins (image_file TEXT PRIMARY KEY, m TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS items_tags ON items(tags) WHERE tags != '';
CREATE INDEX IF NOT EXISTS items_domain_tags ON items(domain, tags);
CREATE INDEX IF NOT EXISTS items_stamps ON items(id, mtime, size);
CREATE INDEX IF NOT EXISTS items_kind ON items(kind, favorite);
CREATE INDEX IF NOT EXISTS items_colors ON items(colors) WHERE colors != '';
CREATE INDEX IF NOT EXISTS items_quote_title ON items(title) WHERE kind = 'quote';
)sql";

// Each job's to-do condition, and the partial index that holds just those rows.
#define PICTURES_WITHOUT_COLORS "image_file != '' AND colors = ''"
// Storing an image_file takes the row out of the index; a bookmark without a URL key never enters
// it.
#define BOOKMARKS_WITHOUT_PICTURE "kind = 'bookmark' AND image_file = '' AND url_key != ''"
// An untitled bookmark of any site qualifies, since the domain is not tested. The parentheses keep
// the OR parts together under the kind test.
#define YOUTUBE_TO_COMPLETE                                                                    \
  "kind = 'bookmark' AND (title = 'YouTube' OR title = '' OR image_url LIKE '%www.youtube.com" \
  "/img/desktop/%')"
// The dot in '%.x.com' matters: without it, any domain that merely ends in the letters "x.com"
// would match. A row leaves once it has content or a video.
#define POSTS_TO_COMPLETE                                                                         \
  "kind = 'bookmark' AND content = '' AND video = '' AND url_key != '' AND (domain IN ('x.com', " \
  "'twitter.com', 'mobile.twitter.com') OR domain LIKE '%.x.com' OR domain LIKE '%.twitter.com')"
// Setting ocr_done takes the row out even when no text was found, so a picture without words is
// not read again. An image is judged by image_file, a PDF by file.
#define FILES_TO_RECOGNIZE "ocr_done = 0 AND ((kind = 'image' AND image_file != '') OR (kind = 'pdf' AND file != ''))"
// Only a stored description takes a row out; a failed attempt leaves it in.
#define PICTURES_TO_DESCRIBE "kind = 'image' AND image_file != '' AND description = ''"

// Each constant and its index below expand the same macro, so their conditions cannot drift apart.
// Macros are needed because string literals join only at compile time.
const char* const ITEMS_WITHOUT_COLORS = PICTURES_WITHOUT_COLORS;
const char* const ITEMS_WITHOUT_PICTURE = BOOKMARKS_WITHOUT_PICTURE;
const char* const ITEMS_YOUTUBE_TODO = YOUTUBE_TO_COMPLETE;
const char* const ITEMS_POST_TODO = POSTS_TO_COMPLETE;
const char* const ITEMS_OCR_TODO = FILES_TO_RECOGNIZE;
const char* const ITEMS_CAPTION_TODO = PICTURES_TO_DESCRIBE;

// Several statements in one text. IF NOT EXISTS goes by name alone: after a condition is changed,
// an existing database keeps the index with the old one until that index is dropped or renamed.
const char* const JOB_TODO_INDEXES =
    "CREATE INDEX IF NOT EXISTS items_without_colors ON items(id, image_file) WHERE " PICTURES_WITHOUT_COLORS
    ";\n"
    "CREATE INDEX IF NOT EXISTS items_without_picture ON items(created_at) WHERE " BOOKMARKS_WITHOUT_PICTURE
    ";\n"
    "CREATE INDEX IF NOT EXISTS items_youtube_todo ON items(created_at) WHERE " YOUTUBE_TO_COMPLETE
    ";\n"
    "CREATE INDEX IF NOT EXISTS items_post_todo ON items(created_at) WHERE " POSTS_TO_COMPLETE
    ";\n"
    "CREATE INDEX IF NOT EXISTS items_ocr_todo ON items(id) WHERE " FILES_TO_RECOGNIZE
    ";\n"
    "CREATE INDEX IF NOT EXISTS items_caption_todo ON items(created_at, id) WHERE " PICTURES_TO_DESCRIBE ";\n";

#undef PICTURES_WITHOUT_COLORS
#undef BOOKMARKS_WITHOUT_PICTURE
#undef YOUTUBE_TO_COMPLETE
#undef POSTS_TO_COMPLETE
#undef FILES_TO_RECOGNIZE
#undef PICTURES_TO_DESCRIBE

// The triggers need the margins table when they fire. Items sharing a picture give one row,
// through the primary key and OR IGNORE, and a picture already measured is not listed. These
// triggers only add rows; deleting an item leaves its picture listed.
const char* const MARGINS_TODO_SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS margins_todo (image_file TEXT PRIMARY KEY);
CREATE TRIGGER IF NOT EXISTS items_margins_todo_ai AFTER INSERT ON items WHEN new.image_file != '' BEGIN
  INSERT OR IGNORE INTO margins_todo (image_file) SELECT new.image_file
    WHERE NOT EXISTS (SELECT 1 FROM margins WHERE margins.image_file = new.image_file);
END;
CREATE TRIGGER IF NOT EXISTS items_margins_todo_au AFTER UPDATE OF image_file ON items
  WHEN new.image_file != '' AND new.image_file != old.image_file BEGIN
  INSERT OR IGNORE INTO margins_todo (image_file) SELECT new.image_file
    WHERE NOT EXISTS (SELECT 1 FROM margins WHERE margins.image_file = new.image_file);
END;
)sql";

// The tags in use, each with the number of items that carry it, kept by the index itself as rows
// change (by any connection, rolled back with them), so the tag list and counts are read from it
// rather than from every item.
namespace {

// The distinct tags of a row's tags text as a table of one column, value: a stored tags text
// joins its tags by single spaces, and as a JSON string those spaces are its only ones, so it
// turns into a JSON array of the tags (count_tags splits at other white space too).
std::string tags_of(const std::string& row) {
  // For the tags text red blue, json_quote gives "red blue", the replace gives "red","blue", and
  // the brackets make an array of two values. An empty text gives [""], which the last condition
  // drops. DISTINCT makes a repeated tag count once for its item.
  return fmt::format(
      "(SELECT DISTINCT value FROM json_each('[' || replace(json_quote({}.tags), ' ', '\",\"') || ']') "
      "WHERE value != '')",
      row);
}

}  // namespace

std::string tag_table_schema() {
  // WHERE true is required by SQLite's grammar: without it, the ON of ON CONFLICT after a SELECT
  // could be read as a join condition. The first item with a tag inserts 1, the second raises it
  // to 2.
  const std::string count_in = fmt::format(
      "INSERT INTO tag_table (tag, items) SELECT value, 1 FROM {} WHERE true "
      "ON CONFLICT (tag) DO UPDATE SET items = items + 1;",
      tags_of("new"));
  // The decrement must come before the delete, which then removes those of the row's tags that
  // have reached 0.
  const std::string count_out = fmt::format(
      "UPDATE tag_table SET items = items - 1 WHERE tag IN {0}; "
      "DELETE FROM tag_table WHERE items <= 0 AND tag IN {0};",
      tags_of("old"));
  // An update counts the old tags out and the new ones in. Going from "red" to "red blue" with no
  // other item tagged red, red falls to 0, is deleted and returns with 1, and blue starts at 1.
  return fmt::format(
      "CREATE TABLE IF NOT EXISTS tag_table (tag TEXT PRIMARY KEY, items INTEGER NOT NULL) WITHOUT ROWID; "
      "CREATE TRIGGER IF NOT EXISTS items_tag_table_ai AFTER INSERT ON items WHEN new.tags != '' BEGIN {0} END; "
      "CREATE TRIGGER IF NOT EXISTS items_tag_table_ad AFTER DELETE ON items WHEN old.tags != '' BEGIN {1} END; "
      "CREATE TRIGGER IF NOT EXISTS items_tag_table_au AFTER UPDATE OF tags ON items WHEN new.tags != old.tags "
      "BEGIN {1} {0} END;",
      count_in, count_out);
}

// Meant for an empty tag_table, since a tag already there would break the primary key. Counting
// distinct rids matches the DISTINCT of the triggers: an item tagged "red red" adds 1.
std::string tag_table_fill() {
  return "INSERT INTO tag_table (tag, items) SELECT tag.value, count(DISTINCT items.rid) FROM items, "
         "json_each('[' || replace(json_quote(items.tags), ' ', '\",\"') || ']') AS tag "
         "WHERE items.tags != '' AND tag.value != '' GROUP BY tag.value";
}

// One row: the number of items, kept by triggers on items like the tag table.
const char* const ITEM_COUNT_SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS item_count (id INTEGER PRIMARY KEY CHECK (id = 1), items INTEGER NOT NULL);
CREATE TRIGGER IF NOT EXISTS items_count_ai AFTER INSERT ON items BEGIN
  UPDATE item_count SET items = items + 1;
END;
CREATE TRIGGER IF NOT EXISTS items_count_ad AFTER DELETE ON items BEGIN
  UPDATE item_count SET items = items - 1;
END;
)sql";

// The triggers only update, so nothing is counted until this row exists. An empty library still
// gets its row, with 0, and a second run fails on the primary key.
const char* const ITEM_COUNT_FILL = "INSERT INTO item_count (id, items) SELECT 1, count(*) FROM items";

// OR IGNORE lets this run after the triggers have already listed some pictures.
const char* const MARGINS_TODO_FILL =
    "INSERT OR IGNORE INTO margins_todo (image_file) SELECT DISTINCT image_file FROM items "
    "WHERE image_file != '' AND image_file NOT IN (SELECT image_file FROM margins)";

}  // namespace pebblenook
