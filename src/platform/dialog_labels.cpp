/*
 * Turns translated button words into GTK mnemonic labels: "Save_as" becomes "_Save__as", which
 * shows one underscore and has S as its key.
 */
#include "platform/dialog_labels.h"

#include "core/native_texts.h"

namespace pebblenook::platform {

std::string mnemonic_label(const std::string& text) {
  std::string out = "_";
  for (char c : text) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

DialogButtons dialog_buttons(bool saving) {
  return {mnemonic_label(translate(saving ? "Save" : "Open")), mnemonic_label(translate("Cancel"))};
}

}  // namespace pebblenook::platform
