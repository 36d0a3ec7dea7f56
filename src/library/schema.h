#pragma once
// The index database's schema: the items table with its full-text twin, and the side tables that
// background work keeps across schema versions.

namespace pebblenook {

// Creates items, its indexes, items_fts and the triggers that keep items_fts in step.
extern const char* const ITEMS_SCHEMA;
// The side tables (each "IF NOT EXISTS") and the drop of a table earlier versions kept, and the
// covering indexes that let the tag list, the same-site tags and the rescan's stamps read no item
// rows (made on the first open of an index that lacks them).
extern const char* const SIDE_TABLES;

}  // namespace pebblenook
