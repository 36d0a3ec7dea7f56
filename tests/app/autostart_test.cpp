/*
 * Checks the desktop entry that starts the program at login, from the text of its Exec line up to
 * the commands that switch it on and off. The fixture tests work on an entry path inside a
 * temporary folder, passed in as a place together with the program to start, so they touch no real
 * configuration. The command test has no such parameter and redirects XDG_CONFIG_HOME instead.
 * State lives in the entry file itself: one call writes, removes or mends it, and the next reads
 * it back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/autostart.h"
#include "support/command_call.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace pebblenook {
namespace {

namespace fs = std::filesystem;
using testing::call_command;
using testing::read_file;
using testing::write_file;

// Two layers of escaping add up here. Quoting puts a backslash before a quote, dollar, backtick or
// backslash, then the string escaping of the file doubles each backslash: one backslash in the
// path becomes two, then four. A percent sign is doubled so that it does not start a field code,
// and a line break becomes the two characters \n, which keeps the entry on one line.
TEST(AutostartExecLine, QuotesThePathAndEscapesReservedCharacters) {
  struct Case {
    const char* path;
    const char* exec;
  };
  for (auto c : {
           Case{"/usr/bin/pebblenook", R"("/usr/bin/pebblenook" --background)"},
           Case{"/opt/my apps/pebblenook", R"("/opt/my apps/pebblenook" --background)"},
           Case{"/x/a\" --evil \"b", R"("/x/a\\" --evil \\"b" --background)"},
           Case{"/x/$HOME/`id`/p", R"("/x/\\$HOME/\\`id\\`/p" --background)"},
           Case{"/x/100%/p %u", R"("/x/100%%/p %%u" --background)"},
           Case{"/x/back\\slash", R"("/x/back\\\\slash" --background)"},
           Case{"/x/line\nbreak", R"("/x/line\nbreak" --background)"},
       })
    EXPECT_EQ(autostart_exec_line(c.path), c.exec) << c.path;
}

struct AutostartTest : ::testing::Test {
  // Declared before place, whose initializer reads it; members are initialized in order of
  // declaration.
  testing::TempDir dir;
  AutostartPlace place{(dir / "autostart/pebblenook.desktop").string(), "/opt/pebble nook/pebblenook"};
};

TEST_F(AutostartTest, OnWritesTheEntryOffRemovesItTwice) {
  EXPECT_FALSE(autostart_entry_enabled(place.entry_path));
  // The autostart folder does not exist yet, so turning on has to create it.
  ASSERT_TRUE(set_autostart_entry(true, place));
  std::string entry = read_file(place.entry_path);
  EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
  // The leading line break pins Exec to the start of a line, and the space in the path shows the
  // quoting reaches the file.
  EXPECT_NE(entry.find("\nExec=\"/opt/pebble nook/pebblenook\" --background\n"), std::string::npos) << entry;
  EXPECT_TRUE(autostart_entry_enabled(place.entry_path));

  ASSERT_TRUE(set_autostart_entry(false, place));
  EXPECT_FALSE(fs::exists(place.entry_path));
  // Removing an entry that is already gone counts as success.
  EXPECT_TRUE(set_autostart_entry(false, place));
  EXPECT_FALSE(autostart_entry_enabled(place.entry_path));
}

TEST_F(AutostartTest, AnEntryTheUserDisabledReadsAsOffUntilTurnedOnAgain) {
  fs::create_directories(dir / "autostart");
  // One such line is enough to switch the entry off, and spaces around the key and the equals sign
  // do not hide it.
  for (const char* disabled : {"Hidden=true", "X-GNOME-Autostart-enabled=false", " Hidden = true "}) {
    write_file(place.entry_path, std::string("[Desktop Entry]\nType=Application\nExec=x\n") + disabled + "\n");
    EXPECT_FALSE(autostart_entry_enabled(place.entry_path)) << disabled;
  }
  // The same keys in another group, and a file that is no desktop entry at all.
  write_file(place.entry_path, "[Desktop Entry]\nExec=x\n[Desktop Action a]\nHidden=true\n");
  EXPECT_TRUE(autostart_entry_enabled(place.entry_path));
  write_file(place.entry_path, "Exec=x\n");
  // The file exists, yet without a [Desktop Entry] group it reads as off.
  EXPECT_FALSE(autostart_entry_enabled(place.entry_path));

  write_file(place.entry_path, "[Desktop Entry]\nHidden=true\n");
  // Turning on must not leave the old Hidden=true behind, or the entry would still read as off.
  ASSERT_TRUE(set_autostart_entry(true, place));
  EXPECT_TRUE(autostart_entry_enabled(place.entry_path));
}

// After an update the next login started the old release: the entry held the versioned path the
// program ran from, not the install's `current`.
TEST_F(AutostartTest, AProgramInAVersionedInstallStartsCurrentAndMendsAnEntryOfAnotherRelease) {
  const fs::path root = dir / "pebble nook";
  fs::create_directories(root / "versions/0.9.1");
  fs::create_directories(root / "versions/0.3.0");
  const std::string running = (root / "versions/0.9.1/pebblenook").string();
  // Without `current` it is no versioned install yet: the program names itself.
  EXPECT_EQ(autostart_program(running), running);
  fs::create_directory_symlink("versions/0.9.1", root / "current");
  const std::string current = (root / "current/pebblenook").string();
  // The result keeps the link in the path instead of resolving it, so it still holds once
  // `current` points to another release.
  EXPECT_EQ(autostart_program(running), current);
  EXPECT_EQ(autostart_program("/usr/bin/pebblenook"), "/usr/bin/pebblenook");

  AutostartPlace at_current{place.entry_path, current};
  fs::create_directories(dir / "autostart");
  const std::string old_exec = "Exec=" + autostart_exec_line((root / "versions/0.3.0/pebblenook").string());
  write_file(place.entry_path,
             "[Desktop Entry]\nType=Application\n" + old_exec + "\nX-GNOME-Autostart-enabled=false\nX-Mine=kept\n");
  // Just the Exec value is replaced. The entry stays disabled and the unknown key survives, so
  // mending never turns autostart back on.
  ASSERT_TRUE(mend_autostart_entry(at_current));
  EXPECT_EQ(read_file(place.entry_path), "[Desktop Entry]\nType=Application\nExec=" + autostart_exec_line(current) +
                                             "\nX-GNOME-Autostart-enabled=false\nX-Mine=kept\n");

  // Entries that are not an older release of this install stay as they are.
  for (std::string other : {
           "Exec=" + autostart_exec_line("/elsewhere/versions/0.3.0/pebblenook"),
           "Exec=" + autostart_exec_line((root / "versions/0.3.0/other").string()),
           "Exec=" + autostart_exec_line("/usr/bin/pebblenook"),
           "Exec=" + autostart_exec_line((root / "versions/0.3.0/pebblenook").string()) + " --extra",
           "Exec=" + (root / "versions/0.3.0/pebblenook").string() + " --background",
       }) {
    // Each case misses the match by one trait: another install root, another program name, no
    // versions folder, an extra argument, a path without quotes. The file must come back byte for
    // byte.
    const std::string entry = "[Desktop Entry]\n" + other + "\n";
    write_file(place.entry_path, entry);
    ASSERT_TRUE(mend_autostart_entry(at_current));
    EXPECT_EQ(read_file(place.entry_path), entry) << other;
  }
  fs::remove(place.entry_path);
  ASSERT_TRUE(mend_autostart_entry(at_current));
  EXPECT_FALSE(fs::exists(place.entry_path));  // off stays off
}

TEST_F(AutostartTest, AFolderInTheWayIsReported) {
  // A plain file where the parent folder belongs makes creating that folder fail.
  write_file(dir / "autostart", "not a folder");
  auto set = set_autostart_entry(true, place);
  ASSERT_FALSE(set);
  EXPECT_NE(set.error().find("(os error"), std::string::npos) << set.error();
}

TEST(AutostartCommands, SetAutostartWritesTheEntryAndTheMarkerForOnAndOff) {
  testing::TestApp t;
  testing::TempDir config_home;
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // Copied at once, because the setenv below may invalidate the pointer getenv returned.
  std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", config_home.str().c_str(), 1);
  fs::path entry = config_home / "autostart/pebblenook.desktop";

  EXPECT_EQ(*call_command(t.app, "autostart_enabled"), false);
  ASSERT_TRUE(call_command(t.app, "set_autostart", {{"on", true}}));
  EXPECT_TRUE(fs::exists(entry));
  EXPECT_EQ(*call_command(t.app, "autostart_enabled"), true);
  EXPECT_EQ(read_file(fs::path(t.app.config_dir) / "autostart-chosen"), "1");

  // With the marker removed, finding it again below proves that turning off writes it too.
  fs::remove(fs::path(t.app.config_dir) / "autostart-chosen");
  ASSERT_TRUE(call_command(t.app, "set_autostart", {{"on", false}}));
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(*call_command(t.app, "autostart_enabled"), false);
  EXPECT_EQ(read_file(fs::path(t.app.config_dir) / "autostart-chosen"), "1");

  // A string in place of the boolean is refused.
  EXPECT_FALSE(call_command(t.app, "set_autostart", {{"on", "yes"}}));
  // A variable that was unset is removed again, not left as an empty string.
  if (old)
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace pebblenook
