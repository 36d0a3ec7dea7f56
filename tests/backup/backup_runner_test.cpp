/*
 * Checks when backups are written, how their status is reported, and how the commands switch them
 * off, run one by hand and open their folder. The schedule runs without real waiting: it gets a
 * sleep function that records each wait and moves the fake clock, so hours pass at once. Results
 * are read back from the names of the zip files, which carry the UTC time, and from the status.
 * The scheduled run and the backup_now command write to the same folder, which is how one affects
 * the other.
 */
#include "backup/backup_runner.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "backup/backup_status.h"
#include "backup/backup_zip.h"
#include "support/command_call.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace pebblenook {
namespace {

namespace fs = std::filesystem;
using testing::TestApp;

constexpr int64_t MARCH_7_2025_0100 = 1'741'309'200'000;  // 2025-03-07 01:00:00 UTC
constexpr int64_t MARCH_7_2025_2359 = 1'741'391'940'000;  // 2025-03-07 23:59:00 UTC
constexpr int64_t HOUR_MS = 3'600'000;

struct BackupRunnerTest : ::testing::Test {
  TestApp t;
  std::string backups() const { return t.app.data_dir + "/backups"; }
  std::vector<std::string> names() const {
    std::vector<std::string> names;
    // Keeps the order of list_backups, which the tests rely on when they compare whole lists,
    // oldest first.
    for (auto& path : list_backups(backups())) names.push_back(fs::path(path).filename().string());
    return names;
  }
  // Runs the schedule for the given number of sleeps, moving the fake clock by each sleep.
  std::vector<std::chrono::seconds> run(int sleeps) {
    std::vector<std::chrono::seconds> waits;
    run_backup_schedule(t.app, [&](std::chrono::seconds wait) {
      waits.push_back(wait);
      // The wait is recorded before this check, so the refused one is in the result too: run(4)
      // allows four sleeps and returns five waits. Returning false is what ends the schedule.
      if (static_cast<int>(waits.size()) > sleeps) return false;
      t.clock.advance(wait.count() * 1000);
      return true;
    });
    return waits;
  }
  void switch_off() {
    // The config folder may not exist yet in a new test app, and the marker could not be written
    // without it.
    fs::create_directories(t.app.config_dir);
    testing::write_file(fs::path(t.app.config_dir) / BACKUPS_OFF_MARKER, "");
  }
};

// The look at 00:00 writes the backup for March 8; those at 03:00, 06:00 and 09:00 find one of the
// same date and write nothing.
TEST_F(BackupRunnerTest, FirstLookTwoMinutesAfterStartThenEveryThreeHoursOncePerUtcDay) {
  t.clock.set(MARCH_7_2025_2359 - 120'000 + 60'000);  // 23:58 UTC: first look at 00:00 of March 8
  t.add_item({.kind = "note", .title = "kept"});
  auto waits = run(4);  // looks at 00:00, 03:00, 06:00, 09:00 of March 8
  ASSERT_GE(waits.size(), 2u);
  EXPECT_EQ(waits[0], std::chrono::seconds(120));
  EXPECT_EQ(waits[1], std::chrono::seconds(10'800));
  EXPECT_EQ(names(), std::vector<std::string>{"pebblenook-2025-03-08-000000.zip"});
}

TEST_F(BackupRunnerTest, ABackupOfTodayFromBackupNowMeansNoScheduledOne) {
  t.clock.set(MARCH_7_2025_0100);
  auto status = testing::call_command(t.app, "backup_now");
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ((*status)["count"], 1);
  run(3);  // looks at 01:02, 04:02, 07:02: all the same UTC date
  EXPECT_EQ(names(), std::vector<std::string>{"pebblenook-2025-03-07-010000.zip"});
}

// The clock goes from 23:59 to 00:59, and the first look two minutes later falls at 01:01. The
// backups are just 62 minutes apart, so the UTC date decides and not the time passed.
TEST_F(BackupRunnerTest, YesterdaysBackupMakesTheFirstLookWriteOne) {
  t.clock.set(MARCH_7_2025_2359);
  ASSERT_TRUE(testing::call_command(t.app, "backup_now").ok());
  t.clock.advance(HOUR_MS);
  run(1);
  EXPECT_EQ(names(),
            (std::vector<std::string>{"pebblenook-2025-03-07-235900.zip", "pebblenook-2025-03-08-010100.zip"}));
}

// The marker stops the schedule alone. A backup by hand is still written and counted, while the
// status goes on reporting "on" as false.
TEST_F(BackupRunnerTest, SwitchedOffWritesNothingButBackupNowStillDoes) {
  switch_off();
  run(2);
  EXPECT_TRUE(names().empty());
  auto status = testing::call_command(t.app, "backup_now");
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ((*status)["on"], false);
  EXPECT_EQ((*status)["count"], 1);
}

TEST_F(BackupRunnerTest, AFailedBackupIsTriedAgainAtTheNextLook) {
  fs::create_directories(t.app.data_dir);
  // A plain file under the folder's name makes the backup fail. Once it is removed, a second run
  // stands for the next look and must succeed.
  testing::write_file(backups(), "a file where the backups folder should be");
  ::testing::internal::CaptureStderr();
  run(1);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("backup failed: ", 0), 0u) << err;
  fs::remove(backups());
  run(1);
  EXPECT_EQ(names().size(), 1u);
}

// A missing folder is not an error: it gives the same status as an empty one, with 0 for "last".
TEST_F(BackupRunnerTest, StatusOfAnEmptyOrMissingFolder) {
  EXPECT_EQ(serialize_backup_status(*read_backup_status(t.app)), R"({"on":true,"last":0,"count":0})");
  fs::create_directories(backups());
  auto status = testing::call_command(t.app, "backup_status");
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->dump(), R"({"on":true,"last":0,"count":0})");
}

TEST_F(BackupRunnerTest, LastFollowsTheNewestFilesModificationTime) {
  fs::create_directories(backups());
  testing::write_file(fs::path(backups()) / "pebblenook-2025-03-06-120000.zip", "");
  testing::write_file(fs::path(backups()) / "pebblenook-2025-03-07-120000.zip", "");
  testing::set_mtime_ms(fs::path(backups()) / "pebblenook-2025-03-06-120000.zip", 5'000);
  testing::set_mtime_ms(fs::path(backups()) / "pebblenook-2025-03-07-120000.zip", 1'700'000'000'123);
  auto status = read_backup_status(t.app);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->last, 1'700'000'000'123);
  EXPECT_EQ(status->count, 2u);
  // The newest file is chosen by name, not by time: the March 6 file now has the later time,
  // 5,000, yet the result is 0, because a time before 1970 is reported as 0.
  testing::set_mtime_ms(fs::path(backups()) / "pebblenook-2025-03-07-120000.zip", -5'000);
  EXPECT_EQ(read_backup_status(t.app)->last, 0);
}

// The marker's existence is the whole setting, so an empty file is enough. Switching on twice is
// harmless, and a value that is not a boolean is refused.
TEST_F(BackupRunnerTest, SetBackupsCreatesAndDeletesTheMarker) {
  const fs::path marker = fs::path(t.app.config_dir) / BACKUPS_OFF_MARKER;
  auto on = testing::call_command(t.app, "set_backups", {{"on", true}});  // no marker yet: fine
  ASSERT_TRUE(on.ok()) << on.error();
  EXPECT_EQ((*on)["on"], true);
  auto off = testing::call_command(t.app, "set_backups", {{"on", false}});
  ASSERT_TRUE(off.ok()) << off.error();
  EXPECT_EQ((*off)["on"], false);
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_EQ(fs::file_size(marker), 0u);
  EXPECT_FALSE(backups_enabled(t.app));
  ASSERT_TRUE(testing::call_command(t.app, "set_backups", {{"on", true}}).ok());
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_FALSE(testing::call_command(t.app, "set_backups", {{"on", "no"}}).ok());
}

// A file in place of the config folder prevents the marker from being written. The command must
// report the system's error instead of claiming that backups are off.
TEST_F(BackupRunnerTest, SetBackupsOffReportsAnUnusableConfigFolder) {
  testing::write_file(t.app.config_dir, "a file where the config folder should be");
  auto off = testing::call_command(t.app, "set_backups", {{"on", false}});
  ASSERT_FALSE(off.ok());
  EXPECT_NE(off.error().find(" (os error "), std::string::npos) << off.error();
}

// The folder is created first, so opening works even before any backup exists. An error from the
// shell is passed on unchanged.
TEST_F(BackupRunnerTest, OpenBackupsCreatesTheFolderAndOpensIt) {
  auto opened = testing::call_command(t.app, "open_backups");
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_TRUE(opened->is_null());
  EXPECT_TRUE(fs::is_directory(backups()));
  auto calls = t.shell.calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_NE(calls.back().find(backups()), std::string::npos) << calls.back();
  t.shell.set_failure("no file manager");
  auto failed = testing::call_command(t.app, "open_backups");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "no file manager");
}

}  // namespace
}  // namespace pebblenook
