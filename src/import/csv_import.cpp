// CSV exports: the columns are found by their header names, so one reader serves the read-later
// services' bookmark exports and the highlight services' exports alike.
#include "import/csv_import.h"

#include <initializer_list>
#include <optional>

#include "markdown/item_file.h"
#include "text/unicode.h"

namespace pebblenook::import {

namespace {

using Column = std::optional<size_t>;

// Cells are not trimmed here, so a row holding just a space counts as content, while a blank line
// or ",,," does not.
bool has_content(const CsvRow& row) {
  for (const std::string& cell : row)
    if (!cell.empty()) return true;
  return false;
}

// The leftmost header cell named one of `names` (trimmed, fully lower-cased).
Column find_column(const CsvRow& header, std::initializer_list<std::string_view> names) {
  // Header order decides, not the order of names: with "Title,URL,Name" a search for name or title
  // answers column 0.
  for (size_t i = 0; i < header.size(); ++i) {
    const std::string name = text::to_lower(text::trim(header[i]));
    for (std::string_view candidate : names)
      if (name == candidate) return i;
  }
  return std::nullopt;
}

// The trimmed cell, empty without the column or beyond the row's end.
std::string cell(const CsvRow& row, Column column) {
  if (!column || *column >= row.size()) return {};
  return std::string(text::trim(row[*column]));
}

// Positions found once in the header and used for each row. An absent column stays empty and
// cell() then reads it as empty text, so the row readers need no checks of their own.
struct Columns {
  Column address, title, tags, note, description, date, favorite, folder;
};

std::vector<ImportEntry> quotes_from_csv_rows(const std::vector<CsvRow>& table, const Columns& columns,
                                              Column highlight) {
  const CsvRow& header = table.front();
  // Looked up apart from columns.title, which would also accept "name" and does not know "book
  // title".
  const Column highlight_title = find_column(header, {"title", "book title"});
  const Column author = find_column(header, {"author", "book author"});
  const Column document_tags = find_column(header, {"document tags"});
  const Column highlighted_at = find_column(header, {"highlighted at"});
  std::vector<ImportEntry> entries;
  for (size_t r = 1; r < table.size(); ++r) {
    const CsvRow& row = table[r];
    std::string passage = cell(row, highlight);
    // A row without a passage gives no entry.
    if (passage.empty()) continue;
    ImportEntry entry;
    entry.kind = "quote";
    entry.url = cell(row, columns.address);
    entry.title = cell(row, highlight_title);
    entry.description = cell(row, author);
    entry.content = std::move(passage);
    entry.note = cell(row, columns.note);
    // Both tag columns are joined by a space, so the last tag of one and the first of the other
    // stay separate words.
    set_entry_tags(entry, separators_to_spaces(cell(row, columns.tags) + " " + cell(row, document_tags)));
    entry.created = parse_date_ms(cell(row, highlighted_at));
    entries.push_back(std::move(entry));
  }
  return entries;
}

ImportEntry bookmark_from_row(const CsvRow& row, const Columns& columns, Column status_column) {
  ImportEntry entry;
  std::string tags = separators_to_spaces(cell(row, columns.tags));
  const std::string folder = text::to_lower(cell(row, columns.folder));
  const std::string status = text::to_lower(cell(row, status_column));
  // The read signs are tested first and win a conflict: status "unread" in folder "archive" gives
  // "read". When neither test matches, the status stays empty.
  if (status == "read" || status == "archived" || status == "archive" || folder == "archive")
    entry.status = "read";
  else if (status == "unread" || folder == "unread")
    entry.status = "unread";
  // The folder follows the row's own tags: "news" in "Read Later" gives "news read-later".
  // "starred" is left out because it sets the favorite mark below instead.
  if (!folder.empty() && folder != "starred" && !is_generic_folder_name(folder)) tags += " " + folder_tag(folder);
  const std::string date = cell(row, columns.date);
  // A bare number is tried first: "1700000000" becomes 1700000000000, while "2024-01-05" fails at
  // the dash and goes to parse_date_ms.
  entry.created = epoch_number_ms(date);
  if (!entry.created) entry.created = parse_date_ms(date);
  if (folder == "starred") {
    entry.favorite = true;
  } else {
    const std::string favorite = text::to_lower(cell(row, columns.favorite));
    entry.favorite = favorite == "1" || favorite == "yes" || favorite == "true";
  }
  entry.url = cell(row, columns.address);
  entry.title = cell(row, columns.title);
  entry.description = cell(row, columns.description);
  entry.note = cell(row, columns.note);
  set_entry_tags(entry, tags);
  return entry;
}

}  // namespace

std::string separators_to_spaces(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '|' || c == ',') c = ' ';
  return out;
}

// Walks the text byte by byte with one state, inside or outside quotes. Inside, commas and line
// breaks are plain text and a doubled quote stands for one: the line a,"b ""c"", d" gives the
// cells a and b "c", d. Carriage returns are dropped outside quotes and kept inside.
std::vector<CsvRow> tokenize_csv(std::string_view text) {
  std::vector<CsvRow> table;
  CsvRow row;
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') {
        field += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        // Steps over the second quote of the pair, which would otherwise close the field.
        ++i;
      } else {
        quoted = false;  // what follows the closing quote joins the same field
      }
      continue;
    }
    if (c == ',') {
      row.push_back(std::move(field));
      // A moved-from string has no guaranteed content, so it is cleared before the next field.
      field.clear();
    } else if (c == '\n') {
      row.push_back(std::move(field));
      field.clear();
      if (has_content(row)) table.push_back(std::move(row));
      // Needed in both cases: a stored row was moved from, and a dropped one still holds its empty
      // cells.
      row.clear();
    } else if (c == '\r') {
      // dropped
    } else if (c == '"' && field.empty()) {
      // A quote opens quoting only while the field is empty; in 5" disk it stays as text.
      quoted = true;
    } else {
      field += c;
    }
  }
  // Picks up a last row without a line feed, including one whose quote was never closed. After a
  // final line feed both are empty and nothing is added.
  if (!field.empty() || !row.empty()) {
    row.push_back(std::move(field));
    table.push_back(std::move(row));
  }
  return table;
}

std::vector<ImportEntry> read_csv_import(std::string_view text) {
  const std::vector<CsvRow> table = tokenize_csv(text);
  if (table.empty() || table.front().empty()) return {};
  const CsvRow& header = table.front();
  Columns columns;
  columns.address = find_column(header, {"url", "link", "href"});
  columns.title = find_column(header, {"name", "title"});
  columns.tags = find_column(header, {"tags"});
  columns.note = find_column(header, {"selection", "notes", "note"});
  columns.description = find_column(header, {"description", "excerpt"});
  columns.date = find_column(header, {"date", "added", "created", "timestamp", "time_added"});
  columns.favorite = find_column(header, {"starred", "favorite"});
  columns.folder = find_column(header, {"collection", "folder"});
  // Tested before the address check below, since highlights may come without any URL column.
  if (Column highlight = find_column(header, {"highlight"})) return quotes_from_csv_rows(table, columns, highlight);
  const Column status = find_column(header, {"status"});
  if (!columns.address || table.size() < 2) return {};
  std::vector<ImportEntry> entries;
  // Rows with an empty address become entries too; parse_import_file later drops bookmarks whose
  // URL is not http or https.
  for (size_t r = 1; r < table.size(); ++r) entries.push_back(bookmark_from_row(table[r], columns, status));
  return entries;
}

}  // namespace pebblenook::import
