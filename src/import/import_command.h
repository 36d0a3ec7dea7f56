#pragma once
// The import command: asks for a bookmark, CSV or clippings file and writes every entry the
// library does not hold yet as a new item, a batch of entries per hold of the library lock.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/result.h"
#include "import/import_entry.h"
#include "markdown/item_file.h"

namespace pebblenook {
struct App;
struct Library;
class CommandTable;

// import_file.
void register_import_commands(CommandTable& table);
}  // namespace pebblenook

namespace pebblenook::import {

inline constexpr uint64_t IMPORT_FILE_LIMIT = 209'715'200;
inline constexpr size_t IMPORT_BATCH_SIZE = 200;

inline constexpr const char* IMPORT_TOO_BIG = "That file is over 200 MB, too big to be a bookmarks export.";
inline constexpr const char* IMPORT_NOTHING_FOUND =
    "Nothing to import found. Supported: browser bookmark HTML, Pocket / Raindrop / Instapaper / Readwise CSV, "
    "Kindle My Clippings.txt.";

// Whether a quote with this title (?1) and text (?2) is saved already; on the index of the quotes'
// titles, so an import reads a book's highlights, not every quote, per highlight.
extern const char* const QUOTE_ALREADY_SAVED;

struct ImportCounts {
  uint64_t imported = 0;
  uint64_t skipped = 0;
  uint64_t tags_cut = 0;  // imported items that went without some of their entry's tags
};

// Stages one new item file in the batch's StagedFiles and indexes it, answering its id
// (create_item_file; tests inject faults).
using ItemWriter = std::function<Result<std::string>(Library&, const ItemFile&, StagedFiles*)>;

// The item an entry becomes, dated `now_ms` when the file gave no time.
ItemFile item_from_entry(const ImportEntry& entry, int64_t now_ms);

// Writes the entries the library does not hold yet, in batches of IMPORT_BATCH_SIZE, each in one
// transaction under one hold of the lock, its files published (synced once) before the commit. On
// an error the current batch's index rows are rolled back, the files it wrote so far are still
// published for the next rescan, earlier batches stay, and nothing is announced. On success announces the change and
// starts the jobs that new items need.
Result<ImportCounts> import_entries(App& app, const std::vector<ImportEntry>& entries, const ItemWriter& write);

// The whole command after the dialog: size check, read, parse, import.
Result<ImportCounts> import_path(App& app, const std::string& path, const ItemWriter& write);

}  // namespace pebblenook::import
