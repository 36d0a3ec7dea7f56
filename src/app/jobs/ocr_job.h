#pragma once
// The OCR job: gives every picture and PDF item of the library the text visible in it, so that
// search finds it. Always on; a run ends when no item is left that it has not tried.
#include <string>

#include "ocr/ocr_file.h"
#include "ocr/ocr_image.h"

namespace pebblenook {

struct App;

// A page of the items recognition has not seen, on their partial index, in id order: ?1 the last
// id seen, ?2 the page's size.
std::string ocr_page_sql();
// Marks the item ?1 done in the index alone (its picture or PDF is not there).
extern const char* const OCR_MARK_ABSENT;

// Body of JobId::Ocr. Every item it tries gets an ocr value (empty when recognition failed, with
// the line "ocr failed for <id>: <why>" on standard error), so it is not selected again; an item
// whose file is not in the assets folder is marked done in the index alone, its item file left as
// it is; an item whose file could not be rewritten is tried again by a later run. When items got text, emits
// "items-changed" (quiet) and starts the jobs of changed items.
void ocr_job(App& app, TextRecognizer& recognizer);
inline void ocr_job(App& app) { ocr_job(app, tesseract_recognizer()); }

}  // namespace pebblenook
