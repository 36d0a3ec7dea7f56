/*
 * Turns raw cells and attributes into the tag, folder and time values of an entry. The functions
 * share no state. Times pass through parse_plain_integer for strict reading and then
 * epoch_number_ms for the unit, and text that is no plain integer comes back as nothing, so a
 * caller can try another date format.
 */
#include "import/import_entry.h"

#include <array>
#include <limits>

#include "markdown/item_file.h"
#include "markdown/tags.h"
#include "text/unicode.h"

namespace pebblenook::import {

void set_entry_tags(ImportEntry& entry, std::string_view text) {
  KeptTags kept = normalize_tags_keeping_first(text);
  entry.tags = std::move(kept.tags);
  entry.tags_left_out = kept.left_out;
}

bool is_generic_folder_name(std::string_view name) {
  static constexpr std::array<std::string_view, 10> kGeneric = {
      "unread",        "archive",        "imported",        "unsorted",         "bookmarks bar",
      "favorites bar", "bookmarks menu", "other bookmarks", "mobile bookmarks", "bookmarks toolbar"};
  const std::string lower = text::to_lower(name);
  for (std::string_view generic : kGeneric)
    if (lower == generic) return true;
  return false;
}

std::string folder_tag(std::string_view name) {
  std::string tag;
  // Splitting first makes a run of spaces give a single "-", and a blank name gives an empty tag.
  for (const std::string& word : text::split_white_space(text::to_lower(name))) {
    if (!tag.empty()) tag += '-';
    tag += word;
  }
  return tag;
}

std::optional<int64_t> parse_plain_integer(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == text.size()) return std::nullopt;
  // Accumulated as a negative number so that INT64_MIN itself fits.
  int64_t value = 0;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Checks that the next step fits. At -922337203685477580 a digit 8 reaches INT64_MIN exactly
    // and passes; a digit 9 gives the limit -922337203685477579 and is refused.
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  // Its positive counterpart is one above the largest int64_t.
  if (value == kMin) return std::nullopt;
  return -value;
}

std::optional<int64_t> epoch_number_ms(std::string_view text) {
  auto n = parse_plain_integer(text);
  if (!n) return std::nullopt;
  if (*n > 100'000'000'000) return *n;
  int64_t ms;
  // Large positive numbers have returned above, so only a far negative one can overflow, hence the
  // minimum.
  if (__builtin_mul_overflow(*n, int64_t{1000}, &ms)) return std::numeric_limits<int64_t>::min();
  return ms;
}

}  // namespace pebblenook::import
