/*
 * Takes a signed release from a loopback server through check, download, signature check and
 * install, and on to restart or quit. A test puts a manifest and a package on the server, has
 * state check, then hands the same state to the install or quit function together with an
 * environment whose hooks it can replace. The outcome is read from the current link, the
 * show-after-update marker, the events and calls the shell recorded and the stops of the engine.
 */
#include "update/update_install.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/recovered_copies.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "update/release_packages.h"
#include "update/update_status.h"
#include "web/http_client.h"

namespace pebblenook {
namespace {

namespace fs = std::filesystem;
using testing::install_tree;
using testing::make_tar;
using testing::MinisignKey;
using testing::TempDir;

// The signed comment carries the version, which is how a package signed for one version is told
// from another.
std::string trusted(const std::string& version) {
  return "timestamp:1700000000\tfile:release.tar.gz\tversion:" + version;
}

// A versioned install of 0.9.1 in a temporary folder, a loopback release server, packages signed
// by the minisign program, and the real facility and install between them.
struct SignedReleaseTest : ::testing::Test {
  testing::TestApp t;
  TempDir tmp;
  MinisignKey key{tmp / "key"};
  testing::HttpServer server;
  web::HttpClient client{web::HttpClientConfig{"test", std::chrono::seconds(10), 3}, web::system_resolver(),
                         web::direct_connector()};
  ManifestUpdater updater{
      ManifestUpdaterConfig{server.url("/latest.json"), key.public_key(), "0.9.1", false, 1 << 20, 1 << 24}, client};
  // root is declared below this member, so it has no value yet while state is built. The lambda
  // reads it through this when called, and must not be called before construction is over.
  Updates state{updater, [this] { return versioned_install_of((root / "versions/0.9.1/pebblenook").string()); }};
  fs::path root = tmp / "app";
  InstallEnvironment environment;
  std::vector<std::string> engine_stops;  // whether the marker was there at each stop of the engine

  std::string newer = make_tar(install_tree("1.0.0"));

  fs::path marker() const { return fs::path(t.app.config_dir) / "show-after-update"; }

  void SetUp() override {
    fs::create_directories(root / "versions/0.9.1");
    testing::write_file(root / "versions/0.9.1/pebblenook", "old program");
    // The link's target is relative, so current() answers versions/0.9.1 without the temporary
    // folder's path.
    fs::create_directory_symlink("versions/0.9.1", root / "current");
    // The check uses the lookup given to state and the install uses this one, so a test can make
    // the install fail to find its folder after a download that worked.
    environment.find_install = [this] { return versioned_install_of((root / "versions/0.9.1/pebblenook").string()); };
    environment.stop_engine = [this](App&) {
      // Recorded at the moment of the stop, which shows whether the marker was written before it.
      engine_stops.push_back(fs::exists(marker()) ? "marker written" : "no marker");
    };
  }

  // The hash is taken from the package as served, so a tampered package still matches its manifest
  // and is left for the signature check to refuse.
  void serve(const std::string& version, const std::string& package, const std::string& signature) {
    nlohmann::json manifest = {{"version", version},
                               {"notes", "Notes of " + version},
                               {"url", server.url("/release.tar.gz")},
                               {"signature", signature},
                               {"sha256", testing::sha256_hex(package)}};
    server.route("/latest.json", testing::ScriptedResponse{200, {}, manifest.dump()});
    server.route("/release.tar.gz", testing::ScriptedResponse{200, {}, package});
  }
  // A failed ASSERT returns from this function only, so the calling test goes on after it.
  void hold_newer() {
    serve("1.0.0", newer, key.sign(newer, trusted("1.0.0")));
    state.check_step(t.app, true);
    ASSERT_TRUE(state.has_pending());
  }
  std::string current() const { return fs::read_symlink(root / "current").string(); }
  nlohmann::ordered_json last_status() const { return t.shell.events_named("update-status").back().payload; }
  bool restarted() const {
    for (const auto& call : t.shell.calls())
      if (call.rfind("restart:", 0) == 0) return true;
    return false;
  }
};

TEST_F(SignedReleaseTest, OnlyTheNewerPackageSignedForItsVersionIsHeldAndInstalled) {
  MinisignKey other(tmp / "other-key");
  const std::string older = make_tar(install_tree("0.9.0"));
  const std::string older_signature = key.sign(older, trusted("0.9.0"));
  std::string tampered = newer;
  // One flipped bit in the middle of the package; the signature served with it is the one for the
  // untouched bytes.
  tampered[tampered.size() / 2] ^= 1;
  std::string edited_comment = older_signature;
  // 13 is the length of version:0.9.0, and the new text is as long. The signature over the package
  // itself still fits, so the refusal comes from the signature that covers the comment.
  edited_comment.replace(edited_comment.find("version:0.9.0"), 13, "version:1.0.0");

  struct Case {
    const char* name;
    std::string version, package, signature;
    std::string state, error;
  } cases[] = {
      {"same version", "0.9.1", older, key.sign(older, trusted("0.9.1")), "latest", ""},
      {"older package replayed as newer", "1.0.0", older, older_signature, "error",
       "the update package is not the version the manifest announces"},
      {"tampered after signing", "1.0.0", tampered, key.sign(newer, trusted("1.0.0")), "error",
       "the update signature does not match"},
      {"signed with another key", "1.0.0", newer, other.sign(newer, trusted("1.0.0")), "error",
       "the update was signed with a different key"},
      {"trusted comment edited", "1.0.0", older, edited_comment, "error",
       "the update signature's trusted comment does not match"},
  };
  const auto before = current();
  // The cases share one state, so each must end with nothing held: a waiting package would keep
  // the next check from asking the server.
  for (const auto& c : cases) {
    serve(c.version, c.package, c.signature);
    state.check_step(t.app, true);
    EXPECT_EQ(last_status()["state"], c.state) << c.name;
    EXPECT_EQ(last_status()["error"], c.error) << c.name;
    EXPECT_FALSE(state.has_pending()) << c.name;
    auto refused = install_pending_update(t.app, state, environment, true);
    ASSERT_FALSE(refused.ok()) << c.name;
    EXPECT_EQ(refused.error(), NO_UPDATE_READY) << c.name;
  }
  EXPECT_EQ(current(), before);
  EXPECT_FALSE(fs::exists(root / "versions/1.0.0"));
  EXPECT_FALSE(fs::exists(marker()));
  // Five refused installs did not stop the engine once: the pending update is looked for first.
  EXPECT_TRUE(engine_stops.empty());

  serve("1.0.0", newer, key.sign(newer, trusted("1.0.0")));
  state.check_step(t.app, true);
  EXPECT_EQ(last_status()["state"], "ready");
  EXPECT_EQ(last_status()["version"], "1.0.0");
  ASSERT_TRUE(install_pending_update(t.app, state, environment, true).ok());
  EXPECT_EQ(current(), "versions/1.0.0");
  EXPECT_EQ(testing::read_file(root / "versions/1.0.0/pebblenook"), "#!/bin/sh\n# 1.0.0\n");
  EXPECT_EQ(testing::read_file(marker()), "1");
  EXPECT_EQ(engine_stops, std::vector<std::string>{"marker written"});
  // The restart names the program in its version folder, not the path through the current link,
  // and is the last call the shell gets.
  EXPECT_EQ(t.shell.calls().back(), "restart:" + (root / "versions/1.0.0/pebblenook").string());
  EXPECT_FALSE(state.has_pending());
}

TEST_F(SignedReleaseTest, AFailedInstallPublishesItsErrorAndRemovesTheMarker) {
  hold_newer();
  // The tests run from the build folder: no versioned install.
  environment.find_install = running_versioned_install;
  auto failed = install_pending_update(t.app, state, environment, true);
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("not from a versioned install"), std::string::npos) << failed.error();
  EXPECT_EQ(last_status()["state"], "error");
  EXPECT_EQ(last_status()["error"], "Couldn't install the update: " + failed.error());
  EXPECT_EQ(last_status()["version"], "1.0.0");
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_FALSE(restarted());
  EXPECT_EQ(install_pending_update(t.app, state, environment, true).error(), NO_UPDATE_READY);

  // Nothing is held any more, so a check downloads the release again.
  state.check_step(t.app, false);
  EXPECT_EQ(last_status()["state"], "ready");
}

TEST_F(SignedReleaseTest, ARestartThatFailsIsReportedAndTheNewReleaseStaysCurrent) {
  hold_newer();
  // The failure is set once the package is held, so it meets the install and not the check.
  t.shell.set_failure("No such file or directory (os error 2)");
  auto failed = install_pending_update(t.app, state, environment, true);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "No such file or directory (os error 2)");
  EXPECT_EQ(last_status()["state"], "error");
  EXPECT_FALSE(fs::exists(marker()));
  // The link is switched before the restart is tried and is not switched back; only the marker is
  // taken away.
  EXPECT_EQ(current(), "versions/1.0.0");
}

// A check that starts while an install runs (the automatic one, or the user's) waits its turn:
// it neither deletes the package the install is about to read nor downloads over it.
TEST_F(SignedReleaseTest, ACheckDuringAnInstallLeavesItsPackageAlone) {
  hold_newer();
  const size_t asked = server.request_count();
  const fs::path package = update_package_file(*environment.find_install());
  // The hook runs in the middle of the install, so the overlap is certain without a second thread
  // or any timing.
  environment.stop_engine = [&](App&) {
    // The release server has gone wrong meanwhile: a download now would leave no package.
    server.route("/release.tar.gz", testing::ScriptedResponse{404, {}, ""});
    state.check_step(t.app, true);
    state.check_step(t.app, false);
    EXPECT_TRUE(fs::exists(package));
  };
  ASSERT_TRUE(install_pending_update(t.app, state, environment, false));
  EXPECT_EQ(current(), "versions/1.0.0");
  // Neither check reached the server, so the 404 set above did no harm.
  EXPECT_EQ(server.request_count(), asked);
  EXPECT_FALSE(fs::exists(package));

  // Once it is over, checks run again.
  state.check_step(t.app, true);
  // The finished install left nothing held, so this check asks the server again.
  EXPECT_GT(server.request_count(), asked);
}

TEST_F(SignedReleaseTest, NothingHeldAnswersNoUpdateAndTouchesNothing) {
  auto refused = install_pending_update(t.app, state, environment, true);
  // The text itself is compared here, so a change to NO_UPDATE_READY shows up.
  EXPECT_EQ(refused.error(), "No update is ready yet.");
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_TRUE(engine_stops.empty());
  EXPECT_TRUE(t.shell.events_named("update-status").empty());
}

TEST_F(SignedReleaseTest, QuitInstallsAWaitingUpdateWithoutMarkerOrRestart) {
  hold_newer();
  quit_installing_update(t.app, state, environment);
  EXPECT_EQ(current(), "versions/1.0.0");
  EXPECT_FALSE(fs::exists(marker()));
  // A quit stops the engine for the install too, but writes no marker, as no restart follows.
  EXPECT_EQ(engine_stops, std::vector<std::string>{"no marker"});
  EXPECT_FALSE(restarted());
  EXPECT_EQ(t.shell.quit_code(), 0);
}

TEST_F(SignedReleaseTest, QuitWithNothingWaitingOrAFailingInstallStillEndsWithZero) {
  int lookups = 0;
  // Counts the install's own lookups. The lookup given to state is a separate one, so the check in
  // hold_newer does not add to it.
  environment.find_install = [&]() -> Result<VersionedInstall> {
    ++lookups;
    return make_error("not from a versioned install");
  };
  quit_installing_update(t.app, state, environment);
  EXPECT_EQ(t.shell.quit_code(), 0);
  // With nothing held the quit does not even look for the install.
  EXPECT_EQ(lookups, 0);

  hold_newer();
  quit_installing_update(t.app, state, environment);
  EXPECT_EQ(lookups, 1);
  auto calls = t.shell.calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "quit"), 2);
  EXPECT_EQ(current(), "versions/0.9.1");
}

// A quit has the window write its pending edits first. What it could not store (its write failed,
// or another program saved the item meanwhile) is kept as a recovered copy, and the program ends
// all the same, with 0 and the waiting update installed; a second request does not wait again.
TEST_F(SignedReleaseTest, QuitKeepsWhatTheWindowCouldNotStoreAsARecoveredCopyAndEnds) {
  hold_newer();
  t.shell.set_window_edits_failure("No space left on device (os error 28)");
  t.app.drafts->keep(Draft{"20240301-090000-a", "note", {TypedFields{"A", "typed before the quit", "", ""}}});
  quit_after_saving_edits(t.app, state, environment);
  EXPECT_EQ(t.shell.quit_code(), 0);
  EXPECT_EQ(current(), "versions/1.0.0");
  // The shell answered the request for edits with a failure, so the draft must turn up as one
  // recovered copy.
  auto copies = unseen_recovered_copies(RecoveryPlaces{t.app.data_dir, {}});
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_NE(testing::read_file(copies[0]).find("typed before the quit"), std::string::npos);
  auto calls = t.shell.calls();
  auto saved = std::find(calls.rbegin(), calls.rend(), "save_window_edits");
  auto quit = std::find(calls.rbegin(), calls.rend(), "quit");
  // Both searches run backwards from the last call, so a smaller iterator means a later call: quit
  // < saved says the quit came after the edits were asked for.
  EXPECT_TRUE(saved != calls.rend() && quit < saved) << "the edits are asked for before the quit";
}

TEST_F(SignedReleaseTest, ASecondQuitDoesNotWaitForAWindowThatDoesNotAnswer) {
  t.shell.never_answer_window_edits();
  t.app.drafts->keep(Draft{"20240301-090000-a", "note", {TypedFields{"A", "typed while it hung", "", ""}}});
  quit_after_saving_edits(t.app, state, environment);
  // -1 here means that no quit has reached the shell yet.
  EXPECT_EQ(t.shell.quit_code(), -1) << "the first request waits for the window";
  quit_after_saving_edits(t.app, state, environment);
  EXPECT_EQ(t.shell.quit_code(), 0);
  auto copies = unseen_recovered_copies(RecoveryPlaces{t.app.data_dir, {}});
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_NE(testing::read_file(copies[0]).find("typed while it hung"), std::string::npos);
  auto calls = t.shell.calls();
  // The second request goes straight to the quit; the window was asked once.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "save_window_edits"), 1);
}

}  // namespace
}  // namespace pebblenook
