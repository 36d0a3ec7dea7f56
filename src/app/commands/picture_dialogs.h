#pragma once
// The picture commands that ask the user for a file.
namespace pebblenook {

class CommandTable;

// pick_note_image and save_image_as, which show file dialogs.
void register_picture_dialog_commands(CommandTable& table);

}  // namespace pebblenook
