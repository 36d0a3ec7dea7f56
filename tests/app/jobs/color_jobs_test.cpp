#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/capture/save_picture.h"
#include "app/jobs/color_jobs.h"
#include "colors/decode_budget.h"
#include "markdown/item_file.h"
#include "support/pictures.h"
#include "support/test_app.h"

namespace pebblenook {
namespace {

using testing::TestApp;

std::string add_picture_item(TestApp& t, const std::string& file, const std::string& bytes) {
  if (!bytes.empty()) testing::write_file(std::filesystem::path(t.root()) / "assets" / file, bytes);
  ItemFile item;
  item.kind = "image";
  item.title = file;
  item.image_file = file;
  return t.add_item(item);
}

std::string margins_of(TestApp& t, const std::string& file) {
  auto lock = t.state.lock();
  auto stmt = lock->db.prepare("SELECT m FROM margins WHERE image_file = ?1");
  stmt->bind(1, file);
  auto row = stmt->step();
  return row && *row ? stmt->column_text(0) : "(no row)";
}

TEST(ColorsJob, MeasuresEachPictureOnce) {
  TestApp t;
  add_picture_item(t, "flat.png", testing::solid_png(64, 64, {200, 10, 10}));
  add_picture_item(t, "missing.png", "");
  add_picture_item(t, "broken.png", "not a picture");

  colors_job(t.app);
  EXPECT_EQ(margins_of(t, "flat.png"), "0.2 0.2 0.2 0.2");
  EXPECT_EQ(margins_of(t, "missing.png"), "");
  EXPECT_EQ(margins_of(t, "broken.png"), "");
  auto events = t.items_changed();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload.dump(), R"({"saved":null,"duplicate":false,"synced":1,"quiet":true})");

  // Every picture has its row now, the empty ones included: nothing is measured again.
  testing::write_file(std::filesystem::path(t.root()) / "assets" / "missing.png",
                      testing::solid_png(64, 64, {0, 0, 0}));
  colors_job(t.app);
  EXPECT_EQ(margins_of(t, "missing.png"), "");
  EXPECT_EQ(t.items_changed().size(), 1u);
}

// A new index of many pictures: their margins are committed a batch at a time (each commit syncs
// the disk), and every picture measured leaves the list of those still to measure.
TEST(ColorsJob, CommitsManyPicturesInFewTransactions) {
  TestApp t;
  constexpr int kPictures = 150;
  for (int i = 0; i < kPictures; ++i) add_picture_item(t, "p" + std::to_string(i) + ".png", "");
  int commits = 0;
  sqlite3* db = t.state.lock()->db.raw();
  sqlite3_commit_hook(
      db, [](void* n) { return ++*static_cast<int*>(n), 0; }, &commits);

  colors_job(t.app);
  sqlite3_commit_hook(db, nullptr, nullptr);
  auto lock = t.state.lock();
  EXPECT_EQ(lock->db.query_int("SELECT count(*) FROM margins").value(), kPictures);
  EXPECT_EQ(lock->db.query_int("SELECT count(*) FROM margins_todo").value(), 0);
  EXPECT_LT(commits, kPictures / 10);
}

// A picture whose margins cannot be written stays on the list, in the same commit as the others'
// rows, and is measured by a later run.
TEST(ColorsJob, APictureWhoseRowIsRefusedStaysOnTheList) {
  TestApp t;
  for (int i = 0; i < 3; ++i) add_picture_item(t, "p" + std::to_string(i) + ".png", "");
  auto refuse = t.state.lock()->db.exec(
      "CREATE TEMP TRIGGER refuse_one BEFORE INSERT ON margins WHEN new.image_file = 'p1.png' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  ASSERT_TRUE(refuse) << refuse.error();

  colors_job(t.app);
  EXPECT_EQ(margins_of(t, "p0.png"), "");
  EXPECT_EQ(margins_of(t, "p1.png"), "(no row)");
  EXPECT_EQ(margins_of(t, "p2.png"), "");
  EXPECT_EQ(t.state.lock()->db.query_int("SELECT count(*) FROM margins_todo WHERE image_file = 'p1.png'").value(), 1);

  ASSERT_TRUE(t.state.lock()->db.exec("DROP TRIGGER temp.refuse_one"));
  colors_job(t.app);
  EXPECT_EQ(margins_of(t, "p1.png"), "");
  EXPECT_EQ(t.state.lock()->db.query_int("SELECT count(*) FROM margins_todo").value(), 0);
}

// The decode budget's patience for one test (the budget is the program's one).
struct BudgetPatience {
  explicit BudgetPatience(std::chrono::milliseconds wait) {
    decode_budget().set_limits(decode_budget().capacity(), wait);
  }
  ~BudgetPatience() { decode_budget().set_limits(decode_budget().capacity(), std::chrono::minutes(1)); }
};

// A picture refused because other decodes held the whole budget is not measured: it stays on the
// list and is measured by a later run, once the budget is free.
TEST(ColorsJob, PictureRefusedWhileTheBudgetIsBusyIsMeasuredLater) {
  TestApp t;
  add_picture_item(t, "flat.png", testing::solid_png(64, 64, {200, 10, 10}));
  {
    BudgetPatience patience(std::chrono::milliseconds(0));
    auto held = decode_budget().reserve(decode_budget().capacity());
    ASSERT_TRUE(held);
    colors_job(t.app);
  }
  EXPECT_EQ(margins_of(t, "flat.png"), "(no row)");
  EXPECT_EQ(t.state.lock()->db.query_int("SELECT count(*) FROM margins_todo").value(), 1);
  EXPECT_TRUE(t.items_changed().empty());

  colors_job(t.app);
  EXPECT_EQ(margins_of(t, "flat.png"), "0.2 0.2 0.2 0.2");
  EXPECT_EQ(t.state.lock()->db.query_int("SELECT count(*) FROM margins_todo").value(), 0);
}

// A save does not wait for the decode budget: the picture is stored and answered while other
// decodes hold it all, and its colours are filled in by the colours job.
TEST(ColorsJob, SaveDoesNotWaitForTheBudgetAndGetsItsColoursLater) {
  TestApp t;
  BudgetPatience patience(std::chrono::minutes(1));
  auto held = decode_budget().reserve(decode_budget().capacity());
  ASSERT_TRUE(held);
  std::atomic<bool> saved{false};
  Result<SaveOutcome> outcome = make_error("not saved");
  std::thread save([&] {
    outcome = save_image(t.app, testing::solid_png(48, 48, {255, 0, 0}), nullptr);
    saved = true;
  });
  while (!saved && decode_budget().waiting() == 0) std::this_thread::yield();
  EXPECT_EQ(decode_budget().waiting(), 0u) << "the save waits for the decode budget";
  held->reset();  // lets a waiting save go on
  save.join();
  ASSERT_TRUE(outcome) << outcome.error();
  // The jobs come in only now: the colours job the save's announcement starts would wait for the
  // held budget too, and be taken for the save.
  t.jobs.install(JobId::Colors, colors_job);
  t.jobs.install(JobId::ColorsBackfill, colors_backfill_job);
  t.jobs.start(t.app, JobId::Colors);  // as the save's announcement does
  t.jobs.wait_idle();
  auto file = read_item_file(t.root(), outcome->id);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->colors, std::vector<std::string>{"#ff0000"});
}

TEST(ColorsBackfill, GivesPalettesToPicturesWithoutColours) {
  TestApp t;
  const std::string red = add_picture_item(t, "red.png", testing::solid_png(32, 32, {255, 0, 0}));
  const std::string gone = add_picture_item(t, "gone.png", "");
  int colour_jobs = 0;
  t.jobs.install(JobId::Colors, [&](App&) { ++colour_jobs; });

  colors_backfill_job(t.app);
  t.jobs.wait_idle();
  auto file = read_item_file(t.root(), red);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->colors, std::vector<std::string>{"#ff0000"});
  {
    auto lock = t.state.lock();
    auto stmt = lock->db.prepare("SELECT colors FROM items WHERE id = ?1");
    stmt->bind(1, red);
    ASSERT_TRUE(*stmt->step());
    EXPECT_EQ(stmt->column_text(0), "#ff0000");
  }
  EXPECT_TRUE(read_item_file(t.root(), gone)->colors.empty());
  auto events = t.items_changed();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload.dump(), R"({"saved":null,"duplicate":false,"synced":1,"quiet":true})");
  EXPECT_EQ(colour_jobs, 1);

  // Only the missing picture is left: nothing to write, nothing announced.
  colors_backfill_job(t.app);
  t.jobs.wait_idle();
  EXPECT_EQ(t.items_changed().size(), 1u);
}

// The pictures are read a page at a time: a library with more than a page of them, one not there
// among the first, gets every palette it can in one run and one announcement.
TEST(ColorsBackfill, GoesOnPastTheFirstPage) {
  TestApp t;
  std::vector<std::string> ids;
  add_picture_item(t, "p00-gone.png", "");
  for (int i = 1; i < 150; ++i) {
    const std::string name = "p" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".png";
    ids.push_back(add_picture_item(t, name, testing::solid_png(8, 8, {0, 0, 255})));
  }

  colors_backfill_job(t.app);
  for (const auto& id : ids) EXPECT_EQ(read_item_file(t.root(), id)->colors, std::vector<std::string>{"#0000ff"}) << id;
  auto events = t.items_changed();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload.dump(), R"({"saved":null,"duplicate":false,"synced":149,"quiet":true})");
}

}  // namespace
}  // namespace pebblenook
