#include "app/jobs/ocr_job.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "app/command_trace.h"
#include "app/jobs/hold_budget.h"
#include "app/jobs/item_changes.h"
#include "app/jobs/items_changed.h"
#include "core/files.h"
#include "library/db.h"
#include "library/index_sync.h"
#include "library/library_path.h"
#include "library/schema.h"
#include "markdown/item_file.h"
#include "ocr/ocr_file.h"

namespace pebblenook {
namespace {

constexpr int64_t kOcrPage = 32;

struct Untried {
  std::string id;
  std::string path;
};

struct Recognized {
  std::string id;
  std::string text;
};

// The next page of picture and PDF items that recognition has not seen, after the id `after`,
// with their files' paths. A query that cannot be prepared or run, or a row that is not two texts,
// gives no rows.
std::vector<Untried> untried_page(Library& library, const std::string& after) {
  static const std::string sql = ocr_page_sql();
  auto stmt = library.db.prepare(sql);
  if (!stmt) return {};
  stmt->bind(1, after).bind(2, kOcrPage);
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

bool file_absent(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// Items whose file is not there are marked done in the index only: their item files stay as they
// are, and recognition looks at them again only once the index row is made anew (the file
// edited, or the index rebuilt).
void mark_absent(App& app, const std::string& root, const std::vector<std::string>& ids) {
  for (size_t i = 0; i < ids.size();) {
    auto lock = app.state.lock();
    if (!same_path(lock->root, root)) return;
    const HoldBudget budget(app.state);
    auto tx = Transaction::begin(lock->db);  // one commit for the hold's rows
    auto stmt = lock->db.prepare(OCR_MARK_ABSENT);
    if (!tx || !stmt) return;
    do {
      stmt->reset();
      stmt->bind(1, ids[i++]);
      (void)stmt->run();
    } while (i < ids.size() && !budget.spent());
    if (!tx->commit()) return;
  }
}

// Writes the recognised texts into the item files: each file is read and its new text written and
// synced without the lock, and the holds, bounded in time, only move them into place and index
// them. The count of items that got a text that is not empty.
uint64_t store_texts(App& app, const std::string& root, std::vector<Recognized>& done) {
  std::vector<PreparedItemChange> changes;
  std::vector<bool> with_text;
  for (Recognized& r : done) {
    const bool has_text = !r.text.empty();
    auto prepared = PreparedItemChange::prepare(root, r.id, [&](ItemFile& item) {
      item.ocr = std::move(r.text);
      return true;
    });
    if (!prepared) {
      std::fprintf(stderr, "ocr text not written for %s: %s\n", r.id.c_str(), prepared.error().c_str());
      continue;
    }
    if (!*prepared) continue;
    changes.push_back(std::move(**prepared));
    with_text.push_back(has_text);
  }
  const std::vector<bool> published = publish_item_changes(app, root, changes);
  uint64_t count = 0;
  for (size_t i = 0; i < published.size(); ++i)
    if (published[i] && with_text[i]) ++count;
  return count;
}

}  // namespace

const char* const OCR_MARK_ABSENT = "UPDATE items SET ocr_done = 1 WHERE id = ?1 AND ocr_done = 0";

std::string ocr_page_sql() {
  return fmt::format(
      "SELECT id, CASE kind WHEN 'pdf' THEN file ELSE image_file END AS f FROM items INDEXED BY items_ocr_todo\n"
      "WHERE {} AND id > ?1 ORDER BY id LIMIT ?2",
      ITEMS_OCR_TODO);
}

void ocr_job(App& app, TextRecognizer& recognizer) {
  command_trace::Label traced("ocr");  // named so in the trace when run without the job runner too
  std::unordered_set<std::string> tried;
  // Each round goes through the untried items once, a page at a time; the run ends after a round
  // that found none.
  for (;;) {
    const std::string root = app.state.lock()->root;
    bool any = false;
    uint64_t with_text = 0;
    std::string after;
    for (;;) {
      std::vector<Untried> page;
      {
        auto lock = app.state.lock();
        if (!same_path(lock->root, root)) break;
        page = untried_page(lock.library(), after);
      }
      if (page.empty()) break;
      after = page.back().id;
      std::erase_if(page, [&](const Untried& row) { return tried.contains(row.id); });
      std::vector<Recognized> done;
      std::vector<std::string> absent;
      for (const Untried& row : page) {
        any = true;
        tried.insert(row.id);
        // The file is read and recognised without the lock.
        if (file_absent(row.path)) {
          std::fprintf(stderr, "ocr failed for %s: %s\n", row.id.c_str(), os_error_text(ENOENT).c_str());
          absent.push_back(row.id);
          continue;
        }
        auto recognised = ocr_file(row.path, recognizer);
        std::string text;
        if (recognised) {
          text = std::move(*recognised);
        } else {
          std::fprintf(stderr, "ocr failed for %s: %s\n", row.id.c_str(), recognised.error().c_str());
        }
        done.push_back({row.id, std::move(text)});
      }
      mark_absent(app, root, absent);
      with_text += store_texts(app, root, done);
    }
    if (with_text > 0) announce_items_changed(app, {std::nullopt, false, with_text, true});
    if (!any) return;
  }
}

}  // namespace pebblenook
