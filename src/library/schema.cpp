#include "library/schema.h"

namespace pebblenook {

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

const char* const MARGINS_TODO_FILL =
    "INSERT OR IGNORE INTO margins_todo (image_file) SELECT DISTINCT image_file FROM items "
    "WHERE image_file != '' AND image_file NOT IN (SELECT image_file FROM margins)";

}  // namespace pebblenook
