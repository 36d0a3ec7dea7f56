// import_file: the file dialog, reading and recognising the file, and the batched writing of new
// items. The library lock is held for one batch at a time, so other commands and jobs go on
// between batches of a long import.
#include "import/import_command.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "app/app.h"
#include "app/commands/command_table.h"
#include "app/jobs/items_changed.h"
#include "app/jobs/jobs.h"
#include "core/files.h"
#include "core/native_texts.h"
#include "import/import_file.h"
#include "library/db.h"
#include "library/index_sync.h"
#include "library/item.h"
#include "library/item_edit.h"
#include "library/item_id.h"
#include "web/html_text.h"

namespace pebblenook::import {

const char* const QUOTE_ALREADY_SAVED =
    "SELECT 1 FROM items WHERE kind = 'quote' AND title = ?1 AND content = ?2 LIMIT 1";

namespace {

// A quote the library already holds under the same title. A failing query lets the quote in.
bool quote_already_saved(const Library& library, const ImportEntry& entry) {
  auto stmt = library.db.prepare_kept(QUOTE_ALREADY_SAVED);
  if (!stmt) return false;
  stmt->bind(1, entry.title).bind(2, entry.content);
  auto row = stmt->step();
  return row && *row;
}

Result<bool> already_saved(const Library& library, const ImportEntry& entry) {
  if (entry.kind == "quote") return quote_already_saved(library, entry);
  auto found = find_bookmark_by_url_key(library, "bookmark", entry.url);
  if (!found) return make_error(found.error());
  return found->has_value();
}

Status import_batch(App& app, const ImportEntry* begin, const ImportEntry* end, const ItemWriter& write,
                    ImportCounts& counts) {
  auto locked = app.state.lock();
  Library& library = locked.library();
  auto transaction = Transaction::begin(library.db);
  if (!transaction) return make_error(transaction.error());
  ImportCounts batch;
  StagedFiles staged;
  for (const ImportEntry* entry = begin; entry != end; ++entry) {
    auto saved = already_saved(library, *entry);
    if (!saved) {
      (void)staged.publish();
      return make_error(saved.error());
    }
    if (*saved) {
      ++batch.skipped;
      continue;
    }
    auto id = write(library, item_from_entry(*entry, app.clock.now_ms()), &staged);
    if (!id) {
      // The entries written so far are kept as files for the next rescan; their rows roll back.
      (void)staged.publish();
      return make_error(id.error());
    }
    ++batch.imported;
    if (entry->tags_left_out > 0) ++batch.tags_cut;
  }
  if (auto published = staged.publish(); !published) return published;
  if (auto committed = transaction->commit(); !committed) return committed;
  counts.imported += batch.imported;
  counts.skipped += batch.skipped;
  counts.tags_cut += batch.tags_cut;
  return {};
}

nlohmann::ordered_json counts_json(const ImportCounts& counts) {
  return nlohmann::ordered_json::array({counts.imported, counts.skipped, counts.tags_cut});
}

}  // namespace

ItemFile item_from_entry(const ImportEntry& entry, int64_t now_ms) {
  ItemFile item;
  item.kind = entry.kind.empty() ? "bookmark" : entry.kind;
  item.url = entry.url;
  item.title = entry.title;
  item.description = entry.description;
  item.content = entry.content;
  item.note = entry.note;
  item.tags = entry.tags;
  if (validate_status(entry.status)) item.status = entry.status;
  item.favorite = entry.favorite;
  item.created_at = entry.created ? *entry.created : std::max<int64_t>(0, now_ms);
  return item;
}

Result<ImportCounts> import_entries(App& app, const std::vector<ImportEntry>& entries, const ItemWriter& write) {
  ImportCounts counts;
  for (size_t start = 0; start < entries.size(); start += IMPORT_BATCH_SIZE) {
    const size_t end = std::min(entries.size(), start + IMPORT_BATCH_SIZE);
    if (auto done = import_batch(app, entries.data() + start, entries.data() + end, write, counts); !done)
      return make_error(done.error());
  }
  announce_items_changed(app, ItemsChangedEvent{std::nullopt, false, counts.imported, true});
  start_previews_job(app);
  return counts;
}

Result<ImportCounts> import_path(App& app, const std::string& path, const ItemWriter& write) {
  // Checked before reading so a huge file is never loaded; a failing stat leaves it to the read.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) > IMPORT_FILE_LIMIT)
    return make_error(IMPORT_TOO_BIG);
  auto bytes = read_file_bytes(path);
  if (!bytes) return make_error(bytes.error());
  const std::string text = web::to_valid_utf8(*bytes);
  bytes->clear();
  bytes->shrink_to_fit();
  const std::vector<ImportEntry> entries = parse_import_file(text);
  if (entries.empty()) return make_error(IMPORT_NOTHING_FOUND);
  return import_entries(app, entries, write);
}

}  // namespace pebblenook::import

namespace pebblenook {

void register_import_commands(CommandTable& table) {
  table.add_async("import_file", [](App& app, const CommandArgs&) -> Result<nlohmann::ordered_json> {
    FileDialogRequest request;
    request.title = translate("Import bookmarks or highlights");
    request.filters = {{translate("Bookmarks or highlights"), {"html", "htm", "csv", "txt"}}};
    auto chosen = app.shell.pick_file(request);
    if (!chosen) return nlohmann::ordered_json(nullptr);
    auto counts = import::import_path(app, *chosen, create_item_file);
    if (!counts) return make_error(counts.error());
    return import::counts_json(*counts);
  });
}

}  // namespace pebblenook
