/*
 * Reads a just-saved item back from the library, reports it, and sets the follow-up jobs going.
 */
#include "app/capture/announce_saved_item.h"

#include "app/app.h"
#include "app/jobs/items_changed.h"
#include "app/jobs/jobs.h"
#include "library/item.h"

namespace pebblenook {

void announce_saved_item(App& app, const SaveOutcome& outcome, bool start_ocr) {
  std::optional<Item> saved;
  {
    // The block ends the hold before the event and the job starters run, as the lock is not
    // re-entrant.
    auto locked = app.state.lock();
    auto item = load_item(locked.library(), outcome.id);
    if (item) saved = std::move(*item);
  }
  emit_items_changed(app, ItemsChangedEvent{std::move(saved), outcome.duplicate, 0, false});
  start_semantic_index_job(app);
  start_caption_job(app);
  start_site_icons_job(app);
  start_colors_job(app);
  if (start_ocr) start_ocr_job(app);
}

}  // namespace pebblenook
