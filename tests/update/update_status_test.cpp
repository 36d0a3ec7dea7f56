/*
 * Runs Updates against a scripted facility, without network or signatures, and judges it mainly by
 * the update-status events it emits. A check asks the facility, publishes what it found and, where
 * downloading is allowed, fetches the package into a file beside the install and holds it until it
 * is taken. A manual check differs from an automatic one: it announces that it is checking, shows
 * its failures and downloads even with the updates-manual marker in place. The last tests cover
 * progress steps, overlapping checks and the schedule.
 */
#include "update/update_status.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <thread>

#include "support/command_call.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace pebblenook {
namespace {

using testing::TestApp;

// A facility answering from a script: the check's answer, and the download's chunks and result.
struct ScriptedUpdater : Updater {
  Result<std::optional<UpdateDescriptor>> found = std::optional<UpdateDescriptor>();
  std::vector<uint64_t> chunks;
  uint64_t total = 0;
  Status result;  // written to the file when it succeeds
  std::string package = "package";
  int checks = 0, downloads = 0;
  std::function<void()> during_check;

  Result<std::optional<UpdateDescriptor>> check() override {
    ++checks;
    // Runs inside the check, which lets a test hold it open there.
    if (during_check) during_check();
    return found;
  }
  Status download(const UpdateDescriptor&, const std::string& package_file,
                  const DownloadProgressFn& progress) override {
    ++downloads;
    for (uint64_t chunk : chunks) progress(chunk, total);
    // The chunks are reported first either way, so a download can fail after showing progress; a
    // failed one writes no file.
    if (result) testing::write_file(package_file, package);
    return result;
  }
};

UpdateDescriptor release(std::string version = "0.2.0", std::string notes = "Fixes") {
  return UpdateDescriptor{std::move(version), std::move(notes), "https://example.test/pkg", "sig", "hash"};
}

struct UpdateStatusTest : ::testing::Test {
  TestApp t;
  testing::TempDir install_root;
  ScriptedUpdater facility;
  // state works on facility itself, so a test can change the script between checks. facility must
  // outlive it and is therefore declared first.
  Updates state{facility,
                [this] { return versioned_install_of((install_root / "versions/0.9.1/pebblenook").string()); }};

  std::vector<nlohmann::ordered_json> emitted() const {
    std::vector<nlohmann::ordered_json> out;
    for (auto& event : t.shell.events_named("update-status")) out.push_back(event.payload);
    return out;
  }
  std::vector<std::string> states() const {
    std::vector<std::string> out;
    for (auto& payload : emitted()) out.push_back(payload["state"]);
    return out;
  }
  void set_manual() {
    std::filesystem::create_directories(t.app.config_dir);
    testing::write_file(std::filesystem::path(t.app.config_dir) / "updates-manual", "1");
  }
};

TEST_F(UpdateStatusTest, DefaultRecordBeforeAnyCheckWithAllKeysInOrder) {
  // Compared as text because the order of the keys is part of what is checked.
  EXPECT_EQ(serialize_update_status(state.get_status(t.app)).dump(),
            R"({"state":"idle","version":"","notes":"","done":0,"total":0,"error":"","auto":true})");
  set_manual();
  // The same object sees the new marker, so the setting is not fixed by the first call. Asking for
  // the status emits nothing.
  EXPECT_FALSE(state.get_status(t.app).auto_download);
  EXPECT_TRUE(emitted().empty());
}

TEST_F(UpdateStatusTest, AutomaticCheckDownloadsAndEndsReadyThenNoFurtherChecks) {
  facility.found = std::optional<UpdateDescriptor>(release());
  facility.chunks.assign(37, 16'384);  // 606,208 bytes
  facility.total = 606'208;
  state.check_step(t.app, false);
  // The first downloading comes at the start with done 0. After 16 chunks 262,144 bytes are in and
  // after 32 chunks 524,288, with one report each; the last 5 chunks make 81,920, too few for
  // another.
  EXPECT_EQ(states(), (std::vector<std::string>{"downloading", "downloading", "downloading", "ready"}));
  auto events = emitted();
  EXPECT_EQ(events[0]["done"], 0);
  EXPECT_EQ(events[1]["done"], 262'144);
  EXPECT_EQ(events[2]["done"], 524'288);
  EXPECT_EQ(events[2]["total"], 606'208);
  EXPECT_EQ(events[3]["version"], "0.2.0");
  EXPECT_EQ(events[3]["notes"], "Fixes");
  EXPECT_EQ(events[3]["done"], 524'288);  // no report for the last partial stretch
  EXPECT_TRUE(state.has_pending());

  // A held package ends both of these checks before they ask the facility or emit anything.
  state.check_step(t.app, false);
  state.check_step(t.app, true);
  EXPECT_EQ(facility.checks, 1);
  EXPECT_EQ(emitted().size(), 4u);
  auto pending = state.take_pending();
  ASSERT_TRUE(pending);
  // The package waits in a file beside the install, not in memory.
  EXPECT_EQ(pending->package_file, (install_root / "update-package.download").string());
  EXPECT_EQ(testing::read_file(pending->package_file), "package");
  EXPECT_EQ(pending->update.version, "0.2.0");
}

TEST_F(UpdateStatusTest, ManualMarkerOnlyAnnouncesThenAManualCheckDownloads) {
  set_manual();
  facility.found = std::optional<UpdateDescriptor>(release());
  state.check_step(t.app, false);
  EXPECT_EQ(states(), (std::vector<std::string>{"available"}));
  EXPECT_EQ(emitted()[0]["auto"], false);
  EXPECT_EQ(facility.downloads, 0);
  EXPECT_FALSE(state.has_pending());

  state.check_step(t.app, true);
  // The first event is from the automatic check, which does not announce checking. The manual
  // check adds the other three in spite of the marker.
  EXPECT_EQ(states(), (std::vector<std::string>{"available", "checking", "downloading", "ready"}));
  EXPECT_EQ(facility.downloads, 1);
}

TEST_F(UpdateStatusTest, ACheckRemovesThePackageADownloadCutShortLeftBehind) {
  const auto left = install_root / "update-package.download";
  testing::write_file(left, "half a package");
  // The facility finds nothing here, so the file is removed by the check itself and not replaced
  // by a new download.
  state.check_step(t.app, false);
  EXPECT_FALSE(std::filesystem::exists(left));
  EXPECT_EQ(states(), (std::vector<std::string>{"latest"}));
}

TEST_F(UpdateStatusTest, FailuresAreShownForManualChecksAndOnlyLoggedForAutomaticOnes) {
  facility.found = make_error("could not connect");
  ::testing::internal::CaptureStderr();
  state.check_step(t.app, false);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "update check: could not connect\n");
  EXPECT_TRUE(emitted().empty());
  EXPECT_EQ(state.get_status(t.app).state, "idle");

  state.check_step(t.app, true);
  EXPECT_EQ(states(), (std::vector<std::string>{"checking", "error"}));
  EXPECT_EQ(emitted()[1]["error"], "could not connect");

  // A failed download keeps nothing and a later manual check clears the error as it starts.
  facility.found = std::optional<UpdateDescriptor>(release());
  facility.result = make_error("the update signature does not match");
  state.check_step(t.app, true);
  // Index 2 is the checking event of the second manual check, after checking and error from the
  // first.
  EXPECT_EQ(emitted()[2]["error"], "");
  EXPECT_EQ(emitted().back()["state"], "error");
  EXPECT_EQ(emitted().back()["error"], "the update signature does not match");
  EXPECT_FALSE(state.has_pending());
}

TEST_F(UpdateStatusTest, AnAutomaticDownloadThatFailsReplacesDownloadingWithItsError) {
  facility.found = std::optional<UpdateDescriptor>(release());
  // 300,000 passes the 262,144 step once, so one progress report comes before the error, and its
  // done value stays in the record. Unlike a failed automatic check this failure is published, so
  // the record does not stay at downloading.
  facility.chunks = {300'000};
  facility.result = make_error("connection reset");
  ::testing::internal::CaptureStderr();
  state.check_step(t.app, false);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "update check: connection reset\n");
  EXPECT_EQ(states(), (std::vector<std::string>{"downloading", "downloading", "error"}));
  EXPECT_EQ(emitted().back()["error"], "connection reset");
  EXPECT_EQ(emitted().back()["version"], "0.2.0");
  EXPECT_EQ(emitted().back()["done"], 300'000);
  EXPECT_FALSE(state.has_pending());
}

TEST_F(UpdateStatusTest, LatestEmptiesTheVersionButKeepsEarlierNotes) {
  set_manual();
  facility.found = std::optional<UpdateDescriptor>(release("0.3.0", "Big notes"));
  state.check_step(t.app, false);
  facility.found = std::optional<UpdateDescriptor>();
  state.check_step(t.app, false);
  auto last = emitted().back();
  EXPECT_EQ(last["state"], "latest");
  EXPECT_EQ(last["version"], "");
  EXPECT_EQ(last["notes"], "Big notes");
}

TEST_F(UpdateStatusTest, ProgressWithoutAnnouncedLengthAndUnevenChunks) {
  facility.found = std::optional<UpdateDescriptor>(release());
  // 200,000 is under 262,144 and 300,000 is past it, so the first report is 300,000. Counting
  // starts again there: 262,143 more is one byte short, the next single byte makes the second
  // report 562,144, and 50,000 adds none.
  facility.chunks = {200'000, 100'000, 262'143, 1, 50'000};
  state.check_step(t.app, false);
  auto events = emitted();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[1]["done"], 300'000);
  EXPECT_EQ(events[2]["done"], 562'144);
  EXPECT_EQ(events[2]["total"], 0);
}

// A copy outside a versioned install downloaded the whole package at every check, then could not
// install it.
TEST_F(UpdateStatusTest, ACopyOutsideAVersionedInstallSaysAtTheCheckThatItUpdatesByHand) {
  // This path does not lie in a versions folder, so the lookup fails and even the manual check
  // stops at available.
  Updates by_hand{facility, [] { return versioned_install_of("/usr/bin/pebblenook"); }};
  facility.found = std::optional<UpdateDescriptor>(release());
  by_hand.check_step(t.app, false);
  by_hand.check_step(t.app, true);
  EXPECT_EQ(states(), (std::vector<std::string>{"available", "checking", "available"}));
  auto last = emitted().back();
  EXPECT_EQ(last["version"], "0.2.0");
  EXPECT_EQ(last["notes"], "Fixes");
  EXPECT_NE(last["error"].get<std::string>().find("install the new release by hand"), std::string::npos) << last;
  EXPECT_EQ(facility.downloads, 0);
  EXPECT_FALSE(by_hand.has_pending());
}

// A build without a release address checked an address that does not exist at every start and
// said "Are you online?".
TEST_F(UpdateStatusTest, WithoutAFacilityNothingIsCheckedAndTheRecordSaysSo) {
  Updates not_set_up{nullptr};
  EXPECT_EQ(not_set_up.get_status(t.app).state, "unavailable");
  not_set_up.check_step(t.app, true);
  not_set_up.check_step(t.app, false);
  int waits = 0;
  // The callback would stop the schedule at its third wait; without a facility it returns before
  // the first.
  run_update_schedule(t.app, not_set_up, [&](std::chrono::seconds) { return ++waits < 3; });
  EXPECT_EQ(waits, 0);
  EXPECT_TRUE(emitted().empty());
  EXPECT_EQ(not_set_up.get_status(t.app).state, "unavailable");
  EXPECT_TRUE(not_set_up.get_status(t.app).auto_download);
}

TEST(DownloadProgressTest, ReportsAfterEach256KiBSinceTheLastReport) {
  DownloadProgress progress;
  std::vector<uint64_t> reports;
  // 36 full chunks and one of 10,176 bytes make 600,000. Reports fall at chunks 16 and 32, and the
  // 75,712 bytes after that stay unreported.
  for (uint64_t received = 0; received < 600'000; received += 16'384)
    if (auto at = progress.add(std::min<uint64_t>(16'384, 600'000 - received))) reports.push_back(*at);
  EXPECT_EQ(reports, (std::vector<uint64_t>{262'144, 524'288}));
}

TEST_F(UpdateStatusTest, ACheckAskedForWhileOneRunsDoesNothing) {
  std::mutex mu;
  std::condition_variable cv;
  bool inside = false, release_check = false;
  // Holds the first check inside the facility until release_check is set, so the second request is
  // sure to meet a running one.
  facility.during_check = [&] {
    std::unique_lock lock(mu);
    inside = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release_check; });
  };
  std::thread first([&] { state.check_step(t.app, false); });
  {
    std::unique_lock lock(mu);
    // Without this wait the main thread could start its check first and be the one held, with
    // nobody left to release it.
    cv.wait(lock, [&] { return inside; });
  }
  state.check_step(t.app, true);  // returns at once, publishes nothing
  EXPECT_TRUE(emitted().empty());
  {
    std::lock_guard lock(mu);
    release_check = true;
  }
  cv.notify_all();
  // checks is a plain int, so it is read after the thread has been joined.
  first.join();
  EXPECT_EQ(facility.checks, 1);
  EXPECT_EQ(states(), (std::vector<std::string>{"latest"}));
}

TEST_F(UpdateStatusTest, ScheduleWaits45SecondsThenSixHoursBetweenChecks) {
  std::vector<std::chrono::seconds> waits;
  run_update_schedule(t.app, state, [&](std::chrono::seconds wait) {
    waits.push_back(wait);
    // The third wait answers false, which ends the schedule: wait 45, check, wait 21,600, check,
    // wait 21,600, stop. That makes three waits but 2 checks.
    return waits.size() < 3;
  });
  EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{std::chrono::seconds(45), std::chrono::seconds(21'600),
                                                      std::chrono::seconds(21'600)}));
  EXPECT_EQ(facility.checks, 2);
}

}  // namespace
}  // namespace pebblenook
