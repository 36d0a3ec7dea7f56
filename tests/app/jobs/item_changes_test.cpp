#include "app/jobs/item_changes.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/app.h"
#include "markdown/item_file.h"
#include "support/test_app.h"

namespace pebblenook {
namespace {

using testing::TestApp;

// A job's changes of many items go into the index a hold at a time, each hold in one commit: a
// commit for every row made the holds long once the index was large.
TEST(PublishItemChanges, EachHoldIndexesItsItemsInOneCommit) {
  TestApp t;
  constexpr int kItems = 40;
  std::vector<PreparedItemChange> changes;
  for (int i = 0; i < kItems; ++i) {
    ItemFile item;
    item.kind = "note";
    item.title = "note " + std::to_string(i);
    const std::string id = t.add_item(item);
    auto prepared = PreparedItemChange::prepare(t.root(), id, [](ItemFile& changed) {
      changed.ocr = "seen text";
      return true;
    });
    ASSERT_TRUE(prepared) << prepared.error();
    ASSERT_TRUE(*prepared);
    changes.push_back(std::move(**prepared));
  }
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

}  // namespace
}  // namespace pebblenook
