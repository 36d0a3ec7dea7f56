#pragma once
// The native side's texts (tray menu, dialog titles, folder labels) in the front end's language.
// The front end sends its table with set_texts; until then, and for every text the table lacks,
// the English text itself is used.
#include <string>
#include <unordered_map>

namespace pebblenook {

// The translation of an English native text, or the text itself. Exact, case-sensitive match.
std::string translate(const std::string& text);
// Replaces the whole table (an empty one brings every text back to English).
void replace_translations(std::unordered_map<std::string, std::string> texts);

}  // namespace pebblenook
