#pragma once
// Button labels of the file and folder choosers in the interface language. GTK would otherwise
// label them from the process locale, which need not be the language the window speaks.
#include <string>

namespace pebblenook::platform {

struct DialogButtons {
  std::string accept;
  std::string cancel;
};

// GTK reads an underscore as the mark of the access key: the text's own underscores are doubled
// and the first letter becomes the key.
std::string mnemonic_label(const std::string& text);

// "Save" for a save dialog, else "Open", and "Cancel", each through translate.
DialogButtons dialog_buttons(bool saving);

}  // namespace pebblenook::platform
