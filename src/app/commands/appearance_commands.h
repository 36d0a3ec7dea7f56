#pragma once
// set_appearance and set_texts: the front end's theme, mode and native-text translations.
namespace pebblenook {

class CommandTable;

void register_appearance_commands(CommandTable& table);

}  // namespace pebblenook
