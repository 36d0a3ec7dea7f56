/*
 * Checks how a library rescan is announced to the window, from the JSON text of one event up to
 * full rescans. Each rescan test writes, renames or removes files under the items folder, calls
 * rescan_library, then reads the "items-changed" events the fake shell has recorded. Those events
 * accumulate over a test, so a repeated count means the latest rescan announced nothing. Job
 * effects are read after wait_idle.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/app.h"
#include "app/jobs/items_changed.h"
#include "library/index_sync.h"
#include "support/fake_shell.h"
#include "support/library_fixture.h"

namespace pebblenook {
namespace {

using testing::TestLibrary;
namespace fs = std::filesystem;

class FixedClock : public Clock {
 public:
  int64_t now_ms() const override { return 0; }
};

// Members are initialised in declaration order: state opens the library held by t, and app is
// built from the members above it, so app has to stay last.
struct TestApp {
  TestLibrary t;
  testing::FakeShell shell;
  AppState state{t.open()};
  FixedClock clock;
  Jobs jobs;
  App app{shell, state, clock, jobs, t.data(), ""};
};

TEST(ItemsChanged, PayloadKeysInOrder) {
  ItemsChangedEvent event;
  event.synced = 3;
  EXPECT_EQ(serialize_items_changed(event), R"({"saved":null,"duplicate":false,"synced":3,"quiet":false})");
  event.saved = Item{};
  event.saved->id = "x";
  event.duplicate = true;
  std::string text = serialize_items_changed(event);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // next check ties the end of the saved item to the keys after it.
  EXPECT_EQ(text.rfind(R"({"saved":{"id":"x","kind":"",)", 0), 0u) << text;
  EXPECT_NE(text.find(R"("file_path":""},"duplicate":true,"synced":3,"quiet":false})"), std::string::npos) << text;
}

TEST(Rescan, EmitsOnlyWhenRowsChangedAndStartsTheJobs) {
  TestApp a;
  testing::write_item(a.t.items(), "a", "title: \"A\"");
  std::atomic<int> colours{0};
  a.jobs.install(JobId::Colors, [&](App&) { ++colours; });
  rescan_library(a.app);
  a.jobs.wait_idle();
  auto events = a.shell.events_named("items-changed");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload.dump(), R"({"saved":null,"duplicate":false,"synced":1,"quiet":false})");
  EXPECT_EQ(colours.load(), 1);

  rescan_library(a.app);  // nothing changed on disk
  a.jobs.wait_idle();
  EXPECT_EQ(a.shell.events_named("items-changed").size(), 1u);
  EXPECT_EQ(colours.load(), 1);

  fs::remove(a.t.items() / "a.md");
  rescan_library(a.app);
  events = a.shell.events_named("items-changed");
  ASSERT_EQ(events.size(), 2u);
  // A removed row counts as a change too: synced is 1 although the table ends up empty.
  EXPECT_EQ(events[1].payload["synced"], 1);
  EXPECT_EQ(a.state.lock()->db.query_int("SELECT count(*) FROM items").value(), 0);
}

// A file another program renamed is the same item to the window, which follows it: the event names
// the new id of each old one whose text a new file holds. A deleted file and a new file with other
// text are not a rename.
TEST(Rescan, TellsFilesRenamedByAnotherProgram) {
  TestApp a;
  testing::write_item(a.t.items(), "20240301-090000-shopping", "kind: note\ntitle: \"\"", "Buy fuel.");
  testing::write_item(a.t.items(), "20240301-090000-gone", "kind: note\ntitle: \"\"", "Deleted elsewhere.");
  rescan_library(a.app);
  fs::rename(a.t.items() / "20240301-090000-shopping.md", a.t.items() / "20240301-090000-buy-fuel.md");
  fs::remove(a.t.items() / "20240301-090000-gone.md");
  testing::write_item(a.t.items(), "20240301-090000-new", "kind: note\ntitle: \"\"", "Something else.");
  rescan_library(a.app);
  a.jobs.wait_idle();
  auto events = a.shell.events_named("items-changed");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].payload["moved"].dump(), R"({"20240301-090000-shopping":"20240301-090000-buy-fuel"})");
  // The first rescan merely added files, so its event lacks the key altogether rather than
  // carrying an empty object.
  EXPECT_FALSE(events[0].payload.contains("moved"));
}

TEST(Rescan, FailureIsOneLineAndNoEvent) {
  TestApp a;
  fs::remove_all(a.t.items());
  // With a plain file where the folder was, listing it fails with ENOTDIR, which is error 20 on
  // Linux.
  testing::write_file(a.t.items(), "now a file");
  ::testing::internal::CaptureStderr();
  rescan_library(a.app);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "rescan failed: Not a directory (os error 20)\n");
  EXPECT_TRUE(a.shell.events_named("items-changed").empty());
}

}  // namespace
}  // namespace pebblenook
