#pragma once
// CSV exports of read-later and highlight services, read by their header names.
#include <string>
#include <string_view>
#include <vector>

#include "import/import_entry.h"

namespace pebblenook::import {

using CsvRow = std::vector<std::string>;

// Rows of the text: "," and line feeds separate, double quotes quote; rows whose cells are all
// empty are dropped, except a last row without a final line feed.
std::vector<CsvRow> tokenize_csv(std::string_view text);

// Bookmarks, or highlights when the header has a "highlight" column; nothing without a usable header.
std::vector<ImportEntry> read_csv_import(std::string_view text);

// Every "|" and "," as one space.
std::string separators_to_spaces(std::string_view text);

}  // namespace pebblenook::import
