/*
 * Checks what the setup screen is told: whether this is a first run, which library folders to
 * offer and whether the browser extension was seen. The fixture points the environment at a home
 * folder inside the test's own files and supplies the sync folders from a fixed list. Asking for
 * the status also has an effect, since the folders it lists are afterwards known to
 * library_dir_offered.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/commands/setup_status.h"
#include "library/library_location.h"
#include "support/command_call.h"
#include "support/scoped_env.h"
#include "support/test_app.h"

namespace pebblenook {
namespace {

namespace fs = std::filesystem;
using testing::call_command;
using testing::write_file;

// Returns the list whatever home folder is passed, so real sync programs on the machine have no
// say in the result.
class FakeSources final : public SyncFolderSources {
 public:
  std::vector<SyncCandidate> list;
  std::vector<SyncCandidate> candidates(const std::string&) const override { return list; }
};

// A home folder of its own with Documents named in user-dirs.dirs, and no test library variable.
struct SetupStatusFixture : ::testing::Test {
  testing::TestApp t;
  // Declared after t, so it is destroyed first, while the folder its variables point to still
  // exists.
  testing::ScopedEnv env;
  FakeSources sources;
  std::string home = (t.files.dir / "home").string();

  SetupStatusFixture() {
    env.set("HOME", home);
    env.set("XDG_CONFIG_HOME", home + "/.config");
    env.set("BRIGHTFOLD_LIBRARY", std::nullopt);
    write_file(fs::path(home) / ".config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
    // The sync folder is really created, while Docs is only named in user-dirs.dirs; both are
    // expected among the options.
    fs::create_directories(home + "/Sync");
    sources.list.push_back({"Nextcloud", home + "/Sync", std::nullopt});
  }
  // A library_path.txt in the config folder is what makes later calls report that this is no first
  // run.
  void remember_a_folder() {
    fs::create_directories(t.app.config_dir);
    write_file(fs::path(t.app.config_dir) / "library_path.txt", t.root());
  }
  SetupStatus status(bool with_options) {
    auto s = setup_status(t.app, with_options, sources);
    EXPECT_TRUE(s) << s.error();
    return s ? *s : SetupStatus{};
  }
};

TEST_F(SetupStatusFixture, FirstRunListsTheChoicesAndOffersThem) {
  // Options are not asked for, yet a first run lists them.
  auto s = status(false);
  EXPECT_TRUE(s.first_run);
  EXPECT_EQ(s.current_dir, t.root());
  EXPECT_FALSE(s.extension_seen);
  // The library folders do not exist yet, so both options count 0 items. The computer's own folder
  // comes before the sync folder.
  EXPECT_EQ(setup_status_to_json(s).dump(),
            R"({"first_run":true,"current_dir":")" + t.root() +
                R"(","options":[{"kind":"local","label":"This computer","path":")" + home +
                R"(/Docs/pebblenook","items":0,"icon":null},{"kind":"cloud","label":"Nextcloud","path":")" + home +
                R"(/Sync/pebblenook","items":0,"icon":null}],"extension_seen":false})");
  for (const auto& dir : {s.current_dir, s.options[0].path, s.options[1].path})
    EXPECT_TRUE(library_dir_offered(dir)) << dir;
  // The path must match exactly as it was listed; even a slash at the end makes it a different
  // one.
  EXPECT_FALSE(library_dir_offered(s.options[1].path + "/"));
  auto switched = call_command(t.app, "set_library_dir", {{"dir", s.options[1].path}});
  ASSERT_TRUE(switched) << switched.error();
}

TEST_F(SetupStatusFixture, AfterAChoiceOptionsOnlyWhenAsked) {
  remember_a_folder();
  auto plain = status(false);
  EXPECT_FALSE(plain.first_run);
  EXPECT_TRUE(plain.options.empty());
  auto asked = status(true);
  EXPECT_FALSE(asked.first_run);
  EXPECT_EQ(asked.options.size(), 2u);
  // Written after the two earlier calls, so the last status shows that the file is looked up anew.
  write_file(fs::path(t.app.config_dir) / "extension_seen", "1");
  EXPECT_TRUE(status(false).extension_seen);
}

TEST_F(SetupStatusFixture, TestLibraryVariableGivesTheOneOption) {
  std::string test_library = (t.files.dir / "test-library").string();
  fs::create_directories(test_library + "/items");
  write_file(fs::path(test_library) / "items" / "a.md", "x");
  env.set("BRIGHTFOLD_LIBRARY", test_library);
  // The variable replaces the local and cloud choices alike, with or without options asked for.
  // The count of 1 comes from a.md in the items folder.
  for (bool with_options : {false, true}) {
    auto s = status(with_options);
    EXPECT_EQ(setup_status_to_json(s)["options"].dump(),
              R"([{"kind":"local","label":"Test library","path":")" + test_library + R"(","items":1,"icon":null}])");
  }
  EXPECT_TRUE(library_dir_offered(test_library));
}

TEST_F(SetupStatusFixture, Command) {
  // The argument is required and is called withOptions on the command side; leaving it out is
  // refused and does not count as false.
  auto missing = call_command(t.app, "setup_status");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().rfind("invalid args `withOptions` for command `setup_status`", 0), 0u) << missing.error();
  auto wrong_type = call_command(t.app, "setup_status", {{"withOptions", "yes"}});
  ASSERT_FALSE(wrong_type);
  // The command does not use the fixture's list of sources, which is why Nextcloud is not among
  // its options.
  auto answered = call_command(t.app, "setup_status", {{"withOptions", false}});
  ASSERT_TRUE(answered) << answered.error();
  EXPECT_EQ((*answered)["current_dir"], t.root());
  EXPECT_EQ((*answered)["first_run"], true);
  // The program's own sources find nothing in this home but Documents.
  EXPECT_EQ((*answered)["options"].size(), 1u);
}

}  // namespace
}  // namespace pebblenook
