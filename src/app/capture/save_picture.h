#pragma once
// Saving dropped pictures and PDF files as items, and storing note pictures.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"
#include "library/save_item.h"

namespace pebblenook {

struct App;

// Note pictures and the two note-picture commands refuse anything larger.
inline constexpr uint64_t NOTE_PICTURE_LIMIT = 104'857'600;

// Stores a PDF file as a "pdf" item with a picture of its first page; a PDF saved before from the
// same link answers that item (duplicate) and leaves no new files behind.
Result<SaveOutcome> pdf_preview(App& app, std::string_view pdf, std::string_view name, std::string_view url);

// save_image: the raw file bytes with the URI-encoded file name in "x-name".
Result<SaveOutcome> save_image(App& app, std::string_view bytes, const std::string* x_name);

// Stores a note picture (no item) and answers "assets/<name>"; refuses more than 100 MiB.
Result<std::string> store_note_picture(App& app, std::string_view bytes);

}  // namespace pebblenook
