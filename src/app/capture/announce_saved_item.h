#pragma once
// The last step of every save.
#include "library/save_item.h"

namespace pebblenook {

struct App;

// After a save: loads the item under AppState (the caller no longer holds it), emits
// "items-changed" with it (saved null when the load fails), and starts the semantic index,
// caption, site-icons and colours jobs, then the OCR job when asked.
void announce_saved_item(App& app, const SaveOutcome& outcome, bool start_ocr);

}  // namespace pebblenook
