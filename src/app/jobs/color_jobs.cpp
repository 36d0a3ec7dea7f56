#include "app/jobs/color_jobs.h"

#include <chrono>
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
#include "library/db.h"
#include "markdown/item_file.h"

namespace pebblenook {

const char* const MARGINS_TODO_PAGE =
    "SELECT rowid, image_file FROM margins_todo WHERE rowid > ?1 ORDER BY rowid LIMIT ?2";

namespace {

constexpr int64_t kPicturesPerPage = 256;
// Margins are written a batch at a time, in one transaction: written one by one, each picture was
// a commit and its disk syncs of its own, which cost more than measuring it. A batch is at most a
// second old, so cards get their margins about as soon as before.
constexpr size_t kBatchPictures = 64;
constexpr auto kBatchAge = std::chrono::seconds(1);

struct Unmeasured {
  int64_t rowid = 0;
  std::string name;
};

// The next page of pictures still to measure, after the row `after`; none when the query fails
// (the job then has nothing to visit) or another library is open now.
std::vector<Unmeasured> next_pictures(App& app, const std::string& root, int64_t after) {
  std::vector<Unmeasured> page;
  auto lock = app.state.lock();
  if (lock->root != root) return page;
  auto stmt = lock->db.prepare(MARGINS_TODO_PAGE);
  if (!stmt) return page;
  stmt->bind(1, after).bind(2, kPicturesPerPage);
  for (;;) {
    auto row = stmt->step();
    if (!row || !*row) return page;
    if (stmt->column_type(1) != SQLITE_TEXT) return {};
    page.push_back({stmt->column_int(0), stmt->column_text(1)});
  }
}

// Writes the measured margins and takes the pictures off the list; false when nothing may be
// written (another library is open now).
bool store_margins(App& app, const std::string& root, const std::vector<std::pair<std::string, std::string>>& done) {
  if (done.empty()) return true;
  auto lock = app.state.lock();
  if (lock->root != root) return false;
  auto tx = Transaction::begin(lock->db);  // without one, each row commits by itself
  auto insert = lock->db.prepare("INSERT OR REPLACE INTO margins (image_file, m) VALUES (?1, ?2)");
  auto remove = lock->db.prepare("DELETE FROM margins_todo WHERE image_file = ?1");
  for (const auto& [name, margins] : done) {
    if (insert) {
      insert->reset();
      insert->bind(1, name).bind(2, margins);
      (void)insert->run();
    }
    if (remove) {
      remove->reset();
      remove->bind(1, name);
      (void)remove->run();
    }
  }
  if (tx) (void)tx->commit();
  return true;
}

}  // namespace

void colors_job(App& app) {
  std::string root = app.state.lock()->root;
  uint64_t with_margins = 0;
  std::vector<std::pair<std::string, std::string>> pending;  // (file name, margins text)
  auto batch_started = std::chrono::steady_clock::now();
  bool switched = false;
  auto flush = [&] {
    if (!store_margins(app, root, pending)) switched = true;
    pending.clear();
  };
  // Pages follow the list's row order, so a picture listed while the job runs is visited too, and
  // one whose row could not be written is not visited again in this run.
  int64_t after = 0;
  while (!switched) {
    std::vector<Unmeasured> page = next_pictures(app, root, after);
    if (page.empty()) break;
    for (const Unmeasured& picture : page) {
      // Decoding and measuring happen without the lock.
      std::string margins = file_margins_text(root + "/assets/" + picture.name);
      if (!margins.empty()) ++with_margins;
      if (pending.empty()) batch_started = std::chrono::steady_clock::now();
      pending.emplace_back(picture.name, std::move(margins));
      if (pending.size() >= kBatchPictures || std::chrono::steady_clock::now() - batch_started >= kBatchAge) flush();
      if (switched) break;
    }
    after = page.back().rowid;
  }
  if (!switched) flush();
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
