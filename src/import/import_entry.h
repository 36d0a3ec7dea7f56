#pragma once
// One thing read from an import file (a bookmark or a highlight), before it becomes an item, and
// the small rules that the bookmark, CSV and clippings readers share.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pebblenook::import {

struct ImportEntry {
  std::optional<int64_t> created;  // ms since 1970 UTC as the file states it; absent: dated at import
  std::string kind;                // "quote" for a highlight, empty for a bookmark
  std::string url;
  std::string title;
  std::string description;  // bookmarks: description or excerpt; highlights: the author
  std::string content;      // highlights: the passage
  std::string note;
  std::string tags;    // through normalize_tags_keeping_first
  std::string status;  // "", "read" or "unread"
  bool favorite = false;
  size_t tags_left_out = 0;  // tags past the bounds that the entry's item goes without

  bool operator==(const ImportEntry&) const = default;
};

// Folders that browsers and services make by themselves; compared after full lower-casing.
bool is_generic_folder_name(std::string_view name);

// Sets the entry's tags from a text: the first tags within the bounds on tags, and how many were
// left out.
void set_entry_tags(ImportEntry& entry, std::string_view text);

// A folder's name as a tag: fully lower-cased, its words joined by "-" ("Read Later" -> read-later).
std::string folder_tag(std::string_view name);

// A date cell or attribute that is a bare integer ("+" or "-" allowed): above 100,000,000,000 it is
// already milliseconds, anything else is seconds (an overflowing product gives INT64_MIN).
// Nothing when the text is not such an integer.
std::optional<int64_t> epoch_number_ms(std::string_view text);

// Reads an integer made only of an optional sign and decimal digits that fits 64 bits.
std::optional<int64_t> parse_plain_integer(std::string_view text);

}  // namespace pebblenook::import
