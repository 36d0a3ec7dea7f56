#pragma once
// Turns the whole text of an import file into entries: recognises browser bookmark HTML, Kindle
// clippings and CSV exports, and keeps only highlights and web addresses.
#include <string_view>
#include <vector>

#include "import/import_entry.h"

namespace pebblenook::import {

// Entries in file order; never fails (a text it cannot read gives none).
std::vector<ImportEntry> parse_import_file(std::string_view text);

// The Netscape bookmark file reader (no final filter).
std::vector<ImportEntry> read_bookmark_html(std::string_view text);

}  // namespace pebblenook::import
