/*
 * Drives the update commands by name against a facility that has one release to offer. The
 * commands work on the shared updates() object, so the fixture points it at its own facility and
 * install folder before each test and puts the built-in facility back afterwards. Checks started
 * by a command run on a thread of their own, so tests poll the status before they look at the
 * results.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "support/command_call.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "update/update_status.h"

namespace pebblenook {
namespace {

using testing::TestApp;

// A facility that finds version 0.2.0 at each check and writes five bytes as the package, with no
// signature check. downloads is atomic because the check thread raises it and the test thread
// reads it.
struct OneRelease : Updater {
  std::atomic<int> downloads{0};
  Result<std::optional<UpdateDescriptor>> check() override {
    return std::optional<UpdateDescriptor>(UpdateDescriptor{"0.2.0", "", "https://example.test/pkg", "", ""});
  }
  Status download(const UpdateDescriptor&, const std::string& package_file, const DownloadProgressFn&) override {
    ++downloads;
    testing::write_file(package_file, "bytes");
    return {};
  }
};

struct UpdateCommandsTest : ::testing::Test {
  TestApp t;
  OneRelease facility;
  std::filesystem::path marker() const { return std::filesystem::path(t.app.config_dir) / "updates-manual"; }
  testing::TempDir install_root;
  // A versioned install to download into; installing asks the running program, which has none.
  void SetUp() override {
    updates().reset_for_tests(
        &facility, [this] { return versioned_install_of((install_root / "versions/0.9.1/pebblenook").string()); });
  }
  // facility dies with the fixture, so the shared object must let go of it here, before the
  // members are destroyed.
  void TearDown() override { updates().reset_for_tests(built_in_updater()); }
  // Waits for the check thread a command started to publish the given state and finish.
  bool wait_for_state(const std::string& state) {
    // 500 rounds of 10 ms give a check about five seconds.
    for (int i = 0; i < 500; ++i) {
      // The state can be published before the thread has finished, so both are waited for;
      // otherwise a test could go on, or end, with the check still running.
      if (get_update_status(t.app).state == state && !updates().check_running()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

TEST_F(UpdateCommandsTest, SetAutoUpdateWritesOrRemovesTheMarkerAndEmitsTheFlag) {
  ASSERT_EQ(testing::call_command(t.app, "set_auto_update", {{"on", false}})->dump(), "null");
  EXPECT_EQ(testing::read_file(marker()), "1");
  EXPECT_EQ((*testing::call_command(t.app, "update_status"))["auto"], false);

  ASSERT_TRUE(testing::call_command(t.app, "set_auto_update", {{"on", true}}).ok());
  EXPECT_FALSE(std::filesystem::exists(marker()));
  // Turning it on when already on is fine too.
  ASSERT_TRUE(testing::call_command(t.app, "set_auto_update", {{"on", true}}).ok());
  auto events = t.shell.events_named("update-status");
  // One event per successful call, the third included, though it changed nothing.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].payload["auto"], false);
  EXPECT_EQ(events[1].payload["auto"], true);
  EXPECT_EQ(events[1].payload["state"], "idle");
  // Without the "on" argument the command is refused.
  EXPECT_FALSE(testing::call_command(t.app, "set_auto_update").ok());
}

TEST_F(UpdateCommandsTest, TurningAutoOnWhileAvailableDownloadsAtOnce) {
  ASSERT_TRUE(testing::call_command(t.app, "set_auto_update", {{"on", false}}).ok());
  // The marker is there, so this automatic check stops at available and leaves the download to the
  // next command.
  updates().check_step(t.app, false);
  ASSERT_EQ(get_update_status(t.app).state, "available");
  ASSERT_TRUE(testing::call_command(t.app, "set_auto_update", {{"on", true}}).ok());
  EXPECT_TRUE(wait_for_state("ready"));
  EXPECT_EQ(facility.downloads, 1);
}

TEST_F(UpdateCommandsTest, CheckForUpdatesAnswersNullAndDownloads) {
  ASSERT_EQ(testing::call_command(t.app, "check_for_updates")->dump(), "null");
  EXPECT_TRUE(wait_for_state("ready"));
  EXPECT_TRUE(updates().has_pending());
}

TEST_F(UpdateCommandsTest, InstallUpdateRefusesOutsideAVersionedInstallAndSaysSo) {
  const auto marker = std::filesystem::path(t.app.config_dir) / "show-after-update";
  EXPECT_EQ(testing::call_command(t.app, "install_update").error(), "No update is ready yet.");
  EXPECT_FALSE(std::filesystem::exists(marker));

  ASSERT_TRUE(testing::call_command(t.app, "check_for_updates").ok());
  ASSERT_TRUE(wait_for_state("ready"));
  // This test program runs from the build folder.
  auto refused = testing::call_command(t.app, "install_update");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("not from a versioned install"), std::string::npos) << refused.error();
  auto status = *testing::call_command(t.app, "update_status");
  EXPECT_EQ(status["state"], "error");
  EXPECT_EQ(status["error"], "Couldn't install the update: " + refused.error());
  // The refused install drops its package too, so the same request made again finds nothing ready.
  EXPECT_FALSE(std::filesystem::exists(install_root / "update-package.download"));
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_EQ(testing::call_command(t.app, "install_update").error(), "No update is ready yet.");
}

TEST_F(UpdateCommandsTest, SetAutoUpdateReportsAMarkerThatCannotBeWritten) {
  // A regular file where a parent folder is needed makes creating the config folder fail,
  // whichever user runs the test.
  testing::write_file(std::filesystem::path(t.app.config_dir).parent_path() / "blocker", "x");
  TestApp other;
  App app{other.shell,        other.state,
          other.clock,        other.jobs,
          other.app.data_dir, (std::filesystem::path(t.app.config_dir).parent_path() / "blocker" / "config").string()};
  auto answer = testing::call_command(app, "set_auto_update", {{"on", false}});
  ASSERT_FALSE(answer.ok());
  EXPECT_NE(answer.error().find("(os error"), std::string::npos) << answer.error();
  // A marker that could not be stored is not announced either.
  EXPECT_TRUE(other.shell.events_named("update-status").empty());
}

}  // namespace
}  // namespace pebblenook
