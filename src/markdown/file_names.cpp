// Which texts may serve as one file name inside a library folder.
#include "markdown/item_file.h"
#include "text/unicode.h"

namespace pebblenook {

bool is_plain_file_name(std::string_view text) {
  if (text.empty() || text == "." || text == "..") return false;
  if (!text::is_valid_utf8(text)) return false;
  for (size_t i = 0; i < text.size();) {
    const char32_t c = text::next_char(text, i);
    // Whole decoded characters are compared, not bytes: "À" is stored as C3 80 and passes, though
    // its second byte lies in the refused range.
    if (c == '/' || c == ':' || c == '\\' || c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  }
  return true;
}

std::string asset_relative_path(std::string_view text) {
  std::string path(text);
  for (char& c : path)
    if (c == '\\') c = '/';
  constexpr std::string_view prefix = "assets/";
  if (path.starts_with(prefix)) path.erase(0, prefix.size());
  // Only one leading "assets/" goes: "assets/a/b.png" leaves "a/b.png", whose slash makes the
  // answer empty.
  return is_plain_file_name(path) ? path : std::string();
}

}  // namespace pebblenook
