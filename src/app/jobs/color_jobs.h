#pragma once
// The two background jobs that keep the colour data of pictures complete: the colours job
// measures the margins of every picture that has none yet (table margins), the backfill gives
// palettes to items that have a picture but no colours.
#include <string>

namespace pebblenook {

struct App;

// A page of the pictures still to measure (margins_todo) in row order: ?1 the last row seen, ?2
// the page's size.
extern const char* const MARGINS_TODO_PAGE;

// A page of the items whose picture has no palette yet, on their partial index, in id order: ?1
// the last id seen, ?2 the page's size.
std::string colors_backfill_page_sql();

// Body of JobId::Colors. Emits "items-changed" (quiet) when pictures with margins were found.
void colors_job(App& app);
// Body of JobId::ColorsBackfill. Emits "items-changed" (quiet) and starts the jobs of changed
// items when palettes were written.
void colors_backfill_job(App& app);

}  // namespace pebblenook
