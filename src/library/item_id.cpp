#include "library/item_id.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <utility>

#include "core/files.h"
#include "library/item_store.h"
#include "library/library.h"
#include "text/unicode.h"

namespace pebblenook {
namespace {

constexpr size_t MAX_SLUG = 40;
constexpr int64_t LAST_MS_OF_9999 = 253'402'300'799'999;

bool file_exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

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

namespace {

ItemFile clamped_copy(const ItemFile& item) {
  ItemFile copy = item;
  copy.created_at = std::clamp<int64_t>(copy.created_at, 0, LAST_MS_OF_9999);
  return copy;
}

// Offers the ids of a new item in order ("-2", "-3"... after the first) until place takes one:
// an id is offered only when its name is free in items/ and trash/; place answers false when the
// name turned out to be taken after all.
Result<std::string> take_first_free_id(Library& library, const ItemFile& copy,
                                       const std::function<Result<bool>(const std::string&)>& place) {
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
    auto placed = place(candidate);
    if (!placed) return make_error(placed.error());
    if (*placed) return candidate;
  }
}

}  // namespace

Result<std::string> create_item_file(Library& library, const ItemFile& item, StagedFiles* staged) {
  const ItemFile copy = clamped_copy(item);
  return take_first_free_id(library, copy, [&](const std::string& candidate) {
    return store_new_item_file(library, candidate, copy, staged);
  });
}

Result<PreparedItemFile> PreparedItemFile::write(const std::string& root, const ItemFile& item) {
  PreparedItemFile prepared;
  prepared.root_ = root;
  prepared.item_ = clamped_copy(item);
  prepared.text_ = render_item_markdown(prepared.item_);
  std::string items = root;
  if (!items.empty() && items.back() != '/') items += '/';
  items += "items";
  auto temp = write_synced_temporary_in(items, prepared.text_);
  if (!temp) return make_error(temp.error());
  prepared.temp_ = std::move(*temp);
  return prepared;
}

PreparedItemFile::PreparedItemFile(PreparedItemFile&& other) noexcept
    : root_(std::move(other.root_)),
      item_(std::move(other.item_)),
      text_(std::move(other.text_)),
      temp_(std::exchange(other.temp_, std::string())),
      published_(std::exchange(other.published_, std::string())) {}

PreparedItemFile::~PreparedItemFile() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

Result<std::string> PreparedItemFile::publish(Library& library) {
  if (temp_.empty()) return make_error("the new item's file was published already");
  if (library.root != root_) return make_error("the new item's file was written for another library");
  auto id = take_first_free_id(library, item_, [&](const std::string& candidate) -> Result<bool> {
    auto path = item_file_path(library.root, candidate);
    if (!path) return make_error(path.error());
    if (auto moved = publish_file_no_replace(temp_, *path); !moved) {
      // Something appeared under the name since the look: it stays, the next name is tried.
      if (moved.error() == os_error_text(EEXIST)) return false;
      // The clean-up of crash leftovers took the file meanwhile: it is written here instead.
      if (moved.error() == os_error_text(ENOENT) && !file_exists(temp_)) {
        temp_.clear();
        return store_new_item_file(library, candidate, item_);
      }
      return make_error(moved.error());
    }
    temp_.clear();
    published_ = *path;
    if (auto indexed = index_new_item_file(library, candidate, *path); !indexed) return make_error(indexed.error());
    return true;
  });
  return id;
}

void PreparedItemFile::sync() const {
  if (!published_.empty()) sync_parent_folder(published_);
}

}  // namespace pebblenook
