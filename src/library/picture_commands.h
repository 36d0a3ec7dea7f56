#pragma once
// Saving dropped pictures and PDF files as items, and the commands that use stored pictures and
// attached files (note pictures, save as, copy, open).
#include <string>
#include <string_view>

#include "core/result.h"
#include "library/save_item.h"

namespace pebblenook {

struct App;
class CommandTable;

// Note pictures and the two note-picture commands refuse anything larger.
inline constexpr uint64_t NOTE_PICTURE_LIMIT = 104'857'600;

// Stores a PDF file as a "pdf" item with a picture of its first page; a PDF saved before from the
// same link answers that item (duplicate) and leaves no new files behind.
Result<SaveOutcome> pdf_preview(App& app, std::string_view pdf, std::string_view name, std::string_view url);

// save_image: the raw file bytes with the URI-encoded file name in "x-name".
Result<SaveOutcome> save_image(App& app, std::string_view bytes, const std::string* x_name);

// The stored picture of an item (its absolute path) and the item's title; "This item has no
// picture saved on this computer." when it has none.
struct ItemPicture {
  std::string path;
  std::string title;
};
Result<ItemPicture> item_picture_file(App& app, const std::string& id);

// Stores a note picture (no item) and answers "assets/<name>"; refuses more than 100 MiB.
Result<std::string> store_note_picture(App& app, std::string_view bytes);

// save_image, store_note_image, copy_image and open_attachment.
void register_picture_commands(CommandTable& table);
// pick_note_image and save_image_as, which show file dialogs.
void register_picture_dialog_commands(CommandTable& table);

}  // namespace pebblenook
