#pragma once
// The OCR job: gives every picture and PDF item of the library the text visible in it, so that
// search finds it. Always on; a run ends when no item is left that it has not tried.
#include <cstdint>
#include <string_view>

#include "ocr/ocr_image.h"

namespace pebblenook {

struct App;

inline constexpr uint64_t kOcrMaxFileBytes = 104'857'600;  // 100 MiB: larger files are not read
inline constexpr int32_t kOcrMaxPdfPages = 30;
inline constexpr uint32_t kOcrPdfPageWidth = 1'600;

// A file is read as a PDF when its name's extension is "pdf" in any case; anything else is a picture.
bool is_pdf_file_name(std::string_view name);

// The text of one file's bytes: a picture's, or a PDF's first pages' joined by empty lines.
Result<std::string> ocr_file_bytes(std::string_view name, std::string_view bytes, TextRecognizer& recognizer);

// Body of JobId::Ocr. Every item it tries gets an ocr value (empty when recognition failed, with
// the line "ocr failed for <id>: <why>" on standard error), so it is not selected again; an item
// whose file could not be rewritten is tried again by a later run. When items got text, emits
// "items-changed" (quiet) and starts the jobs of changed items.
void ocr_job(App& app, TextRecognizer& recognizer);
inline void ocr_job(App& app) { ocr_job(app, tesseract_recognizer()); }

}  // namespace pebblenook
