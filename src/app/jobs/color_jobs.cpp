#include "app/jobs/color_jobs.h"

#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/jobs/items_changed.h"
#include "colors/margins.h"
#include "colors/palette.h"
#include "core/files.h"
#include "library/index_sync.h"
#include "library/item.h"
#include "library/item_store.h"
#include "markdown/item_file.h"

namespace pebblenook {

void colors_job(App& app) {
  // (file name, path) of every picture without a margins row; a failing query visits nothing.
  std::vector<std::pair<std::string, std::string>> pictures;
  {
    auto lock = app.state.lock();
    auto stmt = lock->db.prepare(
        "SELECT DISTINCT image_file FROM items WHERE image_file != '' AND image_file NOT IN "
        "(SELECT image_file FROM margins)");
    if (!stmt) return;
    const std::string assets = lock->root + "/assets/";
    for (;;) {
      auto row = stmt->step();
      if (!row) return;
      if (!*row) break;
      if (stmt->column_type(0) != SQLITE_TEXT) return;
      std::string name = stmt->column_text(0);
      pictures.emplace_back(name, assets + name);
    }
  }
  uint64_t with_margins = 0;
  for (const auto& [name, path] : pictures) {
    // Decoding and measuring happen without the lock.
    std::string margins = file_margins_text(path);
    {
      auto lock = app.state.lock();
      if (auto stmt = lock->db.prepare("INSERT OR REPLACE INTO margins (image_file, m) VALUES (?1, ?2)")) {
        stmt->bind(1, name).bind(2, margins);
        (void)stmt->run();
      }
    }
    if (!margins.empty()) ++with_margins;
  }
  if (with_margins > 0) emit_items_changed(app, {std::nullopt, false, with_margins, true});
}

void colors_backfill_job(App& app) {
  std::vector<std::pair<std::string, std::string>> pictures;  // (item id, picture path)
  {
    auto lock = app.state.lock();
    auto stmt = lock->db.prepare("SELECT id, image_file FROM items WHERE image_file != '' AND colors = ''");
    if (!stmt) return;
    auto rows = item_image_path(lock.library(), *stmt);
    if (!rows) return;
    pictures = std::move(*rows);
  }
  uint64_t filled = 0;
  for (const auto& [id, path] : pictures) {
    auto bytes = read_file_bytes(path);
    if (!bytes) continue;
    std::vector<std::string> palette = image_palette(*bytes);
    if (palette.empty()) continue;
    auto lock = app.state.lock();
    auto item = read_item_file(lock->root, id);
    if (!item) continue;
    item->colors = std::move(palette);
    if (store_item_file(lock.library(), id, *item)) ++filled;
  }
  if (filled > 0) announce_items_changed(app, {std::nullopt, false, filled, true});
}

}  // namespace pebblenook
