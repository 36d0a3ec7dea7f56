#include "app/jobs/ocr_job.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/jobs/items_changed.h"
#include "core/files.h"
#include "library/index_sync.h"
#include "library/item_store.h"
#include "library/library_path.h"
#include "markdown/item_file.h"
#include "ocr/ocr_file.h"

namespace pebblenook {
namespace {

struct Untried {
  std::string id;
  std::string path;
};

// The picture and PDF items that recognition has not seen, with their files' paths. A query that
// cannot be prepared or run, or a row that is not two texts, gives no rows.
std::vector<Untried> untried_items(Library& library) {
  auto stmt = library.db.prepare(
      "SELECT id, CASE kind WHEN 'pdf' THEN file ELSE image_file END AS f FROM items\n"
      "                 WHERE ((kind = 'image' AND image_file != '') OR (kind = 'pdf' AND file != '')) AND "
      "ocr_done = 0");
  if (!stmt) return {};
  const std::filesystem::path assets = std::filesystem::path(library.root) / "assets";
  std::vector<Untried> rows;
  for (;;) {
    auto row = stmt->step();
    if (!row) return {};
    if (!*row) return rows;
    if (stmt->column_count() < 2 || stmt->column_type(0) != SQLITE_TEXT || stmt->column_type(1) != SQLITE_TEXT)
      return {};
    rows.push_back({stmt->column_text(0), (assets / stmt->column_text(1)).string()});
  }
}

}  // namespace

void ocr_job(App& app, TextRecognizer& recognizer) {
  std::unordered_set<std::string> tried;
  for (;;) {
    std::string root;
    std::vector<Untried> rows;
    {
      auto lock = app.state.lock();
      root = lock->root;
      rows = untried_items(lock.library());
    }
    std::erase_if(rows, [&](const Untried& row) { return tried.contains(row.id); });
    if (rows.empty()) return;

    uint64_t with_text = 0;
    for (const Untried& row : rows) {
      tried.insert(row.id);
      // The file is read and recognised without the lock.
      auto recognised = ocr_file(row.path, recognizer);
      std::string text;
      if (recognised) {
        text = std::move(*recognised);
      } else {
        std::fprintf(stderr, "ocr failed for %s: %s\n", row.id.c_str(), recognised.error().c_str());
      }

      auto lock = app.state.lock();
      // Another library opened meanwhile: this text belongs to an item of the old one, and an item
      // of the new library that happens to share the id must not get it.
      if (!same_path(lock->root, root)) continue;
      auto item = read_item_file(root, row.id);
      if (!item) continue;
      item->ocr = text;
      if (store_item_file(lock.library(), row.id, *item) && !text.empty()) ++with_text;
    }
    if (with_text > 0) announce_items_changed(app, {std::nullopt, false, with_text, true});
  }
}

}  // namespace pebblenook
