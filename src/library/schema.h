#pragma once
// The index database's schema: the items table with its full-text twin, and the side tables that
// background work keeps across schema versions.

#include <string>

namespace pebblenook {

// Creates items, its indexes, items_fts and the triggers that keep items_fts in step.
extern const char* const ITEMS_SCHEMA;
// The side tables (each "IF NOT EXISTS") and the drop of a table earlier versions kept, and the
// covering indexes that let the tag list, the same-site tags and the rescan's stamps read no item
// rows, and the titles of the quotes, which an import looks its highlights up by (each made on
// the first open of an index that lacks it).
extern const char* const SIDE_TABLES;
// The pictures whose margins are still to be measured, kept by triggers on items as rows come
// in, so the colours job finds its work without reading the items. Made after the side tables
// (dropping items drops the triggers too); an index that had no such table is filled once with
// MARGINS_TODO_FILL, a read of every item that opening the library can afford and a job cannot.
// The rows each background job still has to visit, each kept by a partial index of its own (made
// on the first open of an index that lacks it, like the side tables), so a job reads its work
// without reading the items. A job's query names the index (INDEXED BY) and repeats its condition
// word for word: planned on it, or not prepared at all.
//   items_without_colors (id, image_file): pictures whose palette the backfill fills in;
//   items_without_picture (created_at): bookmarks the previews job looks for a picture for;
//   items_youtube_todo (created_at): YouTube bookmarks whose title or picture is the site's own;
//   items_post_todo (created_at): posts without their text;
//   items_ocr_todo (id): pictures and PDFs that text recognition has not seen.
extern const char* const ITEMS_WITHOUT_COLORS;
extern const char* const ITEMS_WITHOUT_PICTURE;
extern const char* const ITEMS_YOUTUBE_TODO;
extern const char* const ITEMS_POST_TODO;
extern const char* const ITEMS_OCR_TODO;
extern const char* const ITEMS_CAPTION_TODO;
extern const char* const JOB_TODO_INDEXES;
extern const char* const MARGINS_TODO_SCHEMA;
extern const char* const MARGINS_TODO_FILL;
// The tags in use with the number of items carrying each (tag_table), kept by triggers on items
// as rows change, so the tag list and counts read one row per tag, none per item. Made after the
// side tables, as the margins' list is; an index without it is filled once with tag_table_fill().
std::string tag_table_schema();
std::string tag_table_fill();
// The number of items (item_count, one row), kept the same way, so that what weighs a word
// against the whole library or shows the total reads one row instead of counting every item;
// an index without it is filled once with ITEM_COUNT_FILL.
extern const char* const ITEM_COUNT_SCHEMA;
extern const char* const ITEM_COUNT_FILL;

}  // namespace pebblenook
