#pragma once
// The commands that use stored pictures and attached files (note pictures, copy, open).
#include <string>

#include "core/result.h"

namespace pebblenook {

struct App;
class CommandTable;

// The stored picture of an item (its absolute path) and the item's title; "This item has no
// picture saved on this computer." when it has none.
struct ItemPicture {
  std::string path;
  std::string title;
};
Result<ItemPicture> item_picture_file(App& app, const std::string& id);

// save_image, store_note_image, copy_image, read_clipboard and open_attachment.
void register_picture_commands(CommandTable& table);

}  // namespace pebblenook
