#pragma once
// The index database's schema: the items table with its full-text twin, and the side tables that
// background work keeps across schema versions.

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
extern const char* const MARGINS_TODO_SCHEMA;
extern const char* const MARGINS_TODO_FILL;

}  // namespace pebblenook
