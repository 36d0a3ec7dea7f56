#include "app/jobs/color_jobs.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "app/command_trace.h"
#include "app/jobs/item_changes.h"
#include "app/jobs/items_changed.h"
#include "colors/margins.h"
#include "colors/palette.h"
#include "core/files.h"
#include "library/assets.h"
#include "library/index_sync.h"
#include "library/item.h"
#include "library/db.h"
#include "library/library_path.h"
#include "library/schema.h"
#include "markdown/item_file.h"

namespace pebblenook {

const char* const MARGINS_TODO_PAGE =
    "SELECT rowid, image_file FROM margins_todo WHERE rowid > ?1 ORDER BY rowid LIMIT ?2";

namespace {

constexpr int64_t kPicturesPerPage = 256;
constexpr int64_t kBackfillPage = 64;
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
  if (!insert || !remove) return true;
  for (const auto& [name, margins] : done) {
    insert->reset();
    insert->bind(1, name).bind(2, margins);
    // A picture whose margins were not written stays on the list (the hold's commit would
    // otherwise take it off with nothing measured).
    if (!insert->run()) continue;
    remove->reset();
    remove->bind(1, name);
    (void)remove->run();
  }
  if (tx) (void)tx->commit();
  return true;
}

}  // namespace

void colors_job(App& app) {
  command_trace::Label traced("colors");  // named so in the trace when run without the job runner too
  std::string root = app.state.lock()->root;
  uint64_t with_margins = 0;
  std::vector<std::pair<std::string, std::string>> pending;  // (file name, margins text)
  std::vector<Unmeasured> busy;                              // refused while other pictures held the decode budget
  auto batch_started = std::chrono::steady_clock::now();
  bool switched = false;
  auto flush = [&] {
    if (!store_margins(app, root, pending)) switched = true;
    pending.clear();
  };
  auto measure = [&](const Unmeasured& picture) {
    // Decoding and measuring happen without the lock.
    std::optional<std::string> margins = file_margins_text(root + "/assets/" + picture.name);
    if (!margins) {
      busy.push_back(picture);  // not measured: it stays on the list
      return;
    }
    if (!margins->empty()) ++with_margins;
    if (pending.empty()) batch_started = std::chrono::steady_clock::now();
    pending.emplace_back(picture.name, std::move(*margins));
    if (pending.size() >= kBatchPictures || std::chrono::steady_clock::now() - batch_started >= kBatchAge) flush();
  };
  // Pages follow the list's row order, so a picture listed while the job runs is visited too, and
  // one whose row could not be written is not visited again in this run.
  int64_t after = 0;
  while (!switched) {
    std::vector<Unmeasured> page = next_pictures(app, root, after);
    if (page.empty()) break;
    for (const Unmeasured& picture : page) {
      measure(picture);
      if (switched) break;
    }
    after = page.back().rowid;
  }
  // The pictures the busy budget refused get another turn once the list is done; those refused
  // again wait for the next run.
  for (const Unmeasured& picture : std::exchange(busy, {})) {
    if (switched) break;
    measure(picture);
  }
  if (!switched) flush();
  if (with_margins > 0) emit_items_changed(app, {std::nullopt, false, with_margins, true});
  // Saves store a picture without its colours rather than wait for the budget: filled in here.
  if (!switched && take_pictures_without_colors()) app.jobs.start(app, JobId::ColorsBackfill);
}

void colors_backfill_job(App& app) {
  command_trace::Label traced("colors-backfill");  // named so in the trace when run without the job runner too
  const std::string root = app.state.lock()->root;
  const std::string page_sql = colors_backfill_page_sql();
  uint64_t filled = 0;
  std::string after;  // pages follow the ids, so a picture that gives no palette is passed once
  for (;;) {
    std::vector<std::pair<std::string, std::string>> pictures;  // (item id, picture path)
    {
      auto lock = app.state.lock();
      if (!same_path(lock->root, root)) break;
      auto stmt = lock->db.prepare(page_sql);
      if (!stmt) break;
      stmt->bind(1, after).bind(2, kBackfillPage);
      auto rows = item_image_path(lock.library(), *stmt);
      if (!rows) break;
      pictures = std::move(*rows);
    }
    if (pictures.empty()) break;
    after = pictures.back().first;
    // Palettes are computed without the lock, then written a hold bounded in time at a time.
    std::vector<std::pair<std::string, std::vector<std::string>>> palettes;
    for (const auto& [id, path] : pictures) {
      auto bytes = read_file_bytes(path);
      if (!bytes) continue;
      std::vector<std::string> palette = image_palette(*bytes);
      if (!palette.empty()) palettes.emplace_back(id, std::move(palette));
    }
    // Each item file is read and written with its palette without the lock; the holds, bounded in
    // time, only move the files into place and index them.
    std::vector<PreparedItemChange> changes;
    for (auto& [id, palette] : palettes) {
      // Captured by reference to the pair's member: clang before 16 cannot capture a structured binding.
      auto prepared = PreparedItemChange::prepare(root, id, [&colors = palette](ItemFile& item) {
        item.colors = std::move(colors);
        return true;
      });
      if (prepared && *prepared) changes.push_back(std::move(**prepared));
    }
    // Another library opened meanwhile: nothing is published, and the next page's hold stops.
    for (bool published : publish_item_changes(app, root, changes)) filled += published ? 1 : 0;
  }
  if (filled > 0) announce_items_changed(app, {std::nullopt, false, filled, true});
}

std::string colors_backfill_page_sql() {
  return fmt::format(
      "SELECT id, image_file FROM items INDEXED BY items_without_colors WHERE {} AND id > ?1 ORDER BY id LIMIT ?2",
      ITEMS_WITHOUT_COLORS);
}

}  // namespace pebblenook
