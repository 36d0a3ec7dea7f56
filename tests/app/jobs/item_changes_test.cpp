#include "app/jobs/item_changes.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/jobs/hold_budget.h"
#include "markdown/item_file.h"
#include "support/test_app.h"

namespace pebblenook {
namespace {

using testing::TestApp;

// Notes prepared to get a recognised text.
std::vector<PreparedItemChange> prepare_changes(TestApp& t, int count) {
  std::vector<PreparedItemChange> changes;
  for (int i = 0; i < count; ++i) {
    ItemFile item;
    item.kind = "note";
    item.title = "note " + std::to_string(i);
    const std::string id = t.add_item(item);
    auto prepared = PreparedItemChange::prepare(t.root(), id, [](ItemFile& changed) {
      changed.ocr = "seen text";
      return true;
    });
    EXPECT_TRUE(prepared && *prepared);
    if (prepared && *prepared) changes.push_back(std::move(**prepared));
  }
  return changes;
}

// A job's changes of many items go into the index a hold at a time, each hold in one commit: a
// commit for every row made the holds long once the index was large.
TEST(PublishItemChanges, EachHoldIndexesItsItemsInOneCommit) {
  TestApp t;
  constexpr int kItems = 40;
  std::vector<PreparedItemChange> changes = prepare_changes(t, kItems);
  ASSERT_EQ(changes.size(), static_cast<size_t>(kItems));
  int commits = 0;
  sqlite3* db = t.state.lock()->db.raw();
  sqlite3_commit_hook(
      db, [](void* n) { return ++*static_cast<int*>(n), 0; }, &commits);
  const uint64_t releases = t.state.releases();

  const std::vector<bool> published = publish_item_changes(t.app, t.root(), changes);

  const uint64_t holds = t.state.releases() - releases;
  sqlite3_commit_hook(db, nullptr, nullptr);
  EXPECT_EQ(std::count(published.begin(), published.end(), true), kItems);
  EXPECT_LE(commits, static_cast<int>(holds));
  auto lock = t.state.lock();
  EXPECT_EQ(lock->db.query_int("SELECT count(*) FROM items WHERE ocr = 'seen text'").value(), kItems);
}

// An item whose new row cannot be written keeps its old row: the hold's other items are indexed and
// committed, and the one refused is not left without a row until the next start.
TEST(PublishItemChanges, AnItemWhoseRowIsRefusedKeepsItsOldRowInTheHoldsCommit) {
  TestApp t;
  std::vector<PreparedItemChange> changes = prepare_changes(t, 3);
  ASSERT_EQ(changes.size(), 3u);
  {
    auto lock = t.state.lock();
    auto refuse = lock->db.exec(
        "CREATE TEMP TRIGGER refuse_one BEFORE INSERT ON items WHEN new.title = 'note 1' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    ASSERT_TRUE(refuse) << refuse.error();
  }

  const std::vector<bool> published = publish_item_changes(t.app, t.root(), changes);

  EXPECT_EQ(published, (std::vector<bool>{true, false, true}));
  auto lock = t.state.lock();
  EXPECT_FALSE(lock->db.in_transaction());
  EXPECT_EQ(lock->db.query_int("SELECT count(*) FROM items").value(), 3);
  EXPECT_EQ(lock->db.query_int("SELECT count(*) FROM items WHERE title = 'note 1' AND ocr_done = 0").value(), 1);
  EXPECT_EQ(lock->db.query_int("SELECT count(*) FROM items WHERE ocr = 'seen text'").value(), 2);
  // The full-text rows follow the rows: the old text of the refused item is still found.
  EXPECT_EQ(lock->db.query_int("SELECT count(*) FROM items_fts WHERE items_fts MATCH 'note'").value(), 3);
}

// A window command that comes while a job publishes waits for the item under way, not for the
// rest of the hold: the hold ends there, and the command sees the one item published before it.
TEST(PublishItemChanges, AHoldEndsAtTheNextItemWhenTheWindowWaits) {
  TestApp t;
  constexpr int kItems = 40;
  std::vector<PreparedItemChange> changes = prepare_changes(t, kItems);
  ASSERT_EQ(changes.size(), static_cast<size_t>(kItems));
  struct Watch {
    TestApp* t;
    std::thread window;
    int64_t seen_by_window = -1;
    std::chrono::milliseconds budget_then{};
  } watch{&t, {}, -1, {}};
  sqlite3* db = t.state.lock()->db.raw();
  // At the first row the job writes, a window command asks for the lock; the job goes on once
  // the command is waiting.
  sqlite3_update_hook(
      db,
      [](void* data, int, const char*, const char* table, sqlite3_int64) {
        auto* w = static_cast<Watch*>(data);
        if (w->window.joinable() || std::string_view(table) != "items") return;
        w->window = std::thread([w] {
          AppState::ServingWindow serving;
          auto lock = w->t->state.lock();
          w->seen_by_window = lock->db.query_int("SELECT count(*) FROM items WHERE ocr = 'seen text'").value();
          w->budget_then = hold_budget(w->t->state);
        });
        while (!w->t->state.window_waits()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      },
      &watch);

  const std::vector<bool> published = publish_item_changes(t.app, t.root(), changes);

  sqlite3_update_hook(db, nullptr, nullptr);
  ASSERT_TRUE(watch.window.joinable());
  watch.window.join();
  EXPECT_EQ(watch.seen_by_window, 1);
  EXPECT_EQ(std::count(published.begin(), published.end(), true), kItems);
  // Once the window is being used, the job's next holds are the shorter ones.
  EXPECT_EQ(watch.budget_then, kWindowInUseHoldBudget);
}

}  // namespace
}  // namespace pebblenook
