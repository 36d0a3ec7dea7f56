#include "library/item_id.h"

#include <sys/stat.h>

#include <algorithm>

#include "library/item_store.h"
#include "library/library.h"
#include "text/unicode.h"

namespace pebblenook {
namespace {

constexpr size_t MAX_SLUG = 40;
constexpr int64_t LAST_MS_OF_9999 = 253'402'300'799'999;

// A name is taken when anything, even a dangling link, stands there; a path whose metadata cannot
// be read counts as free and the write then reports the real error.
bool is_taken(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string id_time_digits(int64_t created_at) {
  std::string digits;
  for (char c : format_utc_timestamp(created_at))
    if (c >= '0' && c <= '9') digits += c;
  return digits;
}

}  // namespace

std::string slugify(std::string_view text) {
  std::string slug;
  for (size_t i = 0; i < text.size() && slug.size() < MAX_SLUG;) {
    const char32_t c = text::next_char(text, i);
    if (c >= 'A' && c <= 'Z') {
      slug += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      slug += static_cast<char>(c);
    } else if (!slug.empty() && slug.back() != '-') {
      slug += '-';
    }
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug;
}

Result<std::string> trash_file_path(const std::string& root, std::string_view id) {
  // The same id test as the items folder's, with its error text.
  if (auto items_path = item_file_path(root, id); !items_path) return items_path;
  std::string path = root;
  if (!path.empty() && path.back() != '/') path += '/';
  path += "trash/";
  path += id;
  path += ".md";
  return path;
}

Result<std::string> create_item_file(Library& library, const ItemFile& item, StagedFiles* staged) {
  ItemFile copy = item;
  copy.created_at = std::clamp<int64_t>(copy.created_at, 0, LAST_MS_OF_9999);
  const std::string digits = id_time_digits(copy.created_at);  // YYYYMMDDHHMMSS

  std::string slug = slugify(copy.title);
  if (slug.empty()) slug = slugify(copy.content);
  if (slug.empty()) slug = slugify(copy.kind);
  const std::string base = digits.substr(0, 8) + "-" + digits.substr(8, 6) + "-" + slug;

  for (uint64_t n = 1;; ++n) {
    const std::string candidate = n == 1 ? base : base + "-" + std::to_string(n);
    auto items_path = item_file_path(library.root, candidate);
    if (!items_path) return make_error(items_path.error());
    if (is_taken(*items_path)) continue;
    auto trash_path = trash_file_path(library.root, candidate);
    if (!trash_path) return make_error(trash_path.error());
    if (is_taken(*trash_path)) continue;
    auto stored = store_new_item_file(library, candidate, copy, staged);
    if (!stored) return make_error(stored.error());
    if (*stored) return candidate;
  }
}

}  // namespace pebblenook
