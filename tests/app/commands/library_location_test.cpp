/*
 * Runs the commands that pick, switch and open the library folder against a test app, and checks
 * what they leave on disk and in the shared state. A switch accepts only a path that was offered
 * first, by the picker command or by a direct call to offer_library_dir. After a switch, the root
 * held in the state and the path in library_path.txt have to agree; after a failed one, the old
 * root has to stay open. The file fault hook is shared by all threads, so a test that sets it has
 * to take it off again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "app/commands/library_location_commands.h"
#include "core/files.h"
#include "library/item.h"
#include "library/library_location.h"
#include "support/command_call.h"
#include "support/test_app.h"

namespace pebblenook {
namespace {

namespace fs = std::filesystem;
using testing::call_command;
using testing::read_file;
using testing::write_file;

TEST(LibraryMarkerCheck, CountsItemFilesAndTheIndexMarker) {
  testing::TempDir dir;
  fs::path items = dir / "lib" / "items";
  fs::create_directories(items / "e.md");
  // Each odd name probes one edge of the match: c.MD its case, .md a name with nothing before the
  // suffix, d.mdx a longer suffix.
  for (const char* name : {"a.md", "b.md", "c.MD", ".md", "d.mdx", "notes.txt"}) write_file(items / name, "x");
  EXPECT_EQ(library_marker_check((dir / "lib").string()), 3u);  // a, b and the folder e.md
  // The index marker adds nothing once items are counted: the answer stays 3, not 4.
  write_file(dir / "lib" / "library.db", "");
  EXPECT_EQ(library_marker_check((dir / "lib").string()), 3u);
  fs::create_directories(dir / "only");
  // Without an items folder, library.db alone still gives 1, which tells an indexed folder from an
  // empty one.
  write_file(dir / "only" / "library.db", "");
  EXPECT_EQ(library_marker_check((dir / "only").string()), 1u);
  EXPECT_EQ(library_marker_check((dir / "missing").string()), 0u);
  // A plain file named items has to count as 0, just like a missing folder, and not end in a
  // listing error.
  write_file(dir / "file-items" / "items", "not a folder");
  EXPECT_EQ(library_marker_check((dir / "file-items").string()), 0u);
}

struct SwitchFixture : ::testing::Test {
  testing::TestApp t;
  std::string config() const { return t.app.config_dir; }
  std::string remembered() const { return read_file(fs::path(config()) / "library_path.txt"); }
  // The lock is a temporary that ends with this statement, so root is copied out under it and the
  // state is free again before the next command.
  std::string open_root() { return t.state.lock()->root; }
  // Registers the path without showing a dialog and without creating the folder. Returns the exact
  // string offered, because a switch matches on that text.
  std::string offered(const std::string& name) {
    std::string dir = (t.files.dir / name).string();
    offer_library_dir(dir);
    return dir;
  }
};

TEST_F(SwitchFixture, RefusesFoldersNeverOffered) {
  std::string typed = (t.files.dir / "typed").string();
  auto refused = call_command(t.app, "set_library_dir", {{"dir", typed}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Choose the folder with the folder picker first.");
  EXPECT_FALSE(fs::exists(typed));

  std::string offered_dir = offered("offered");
  // These spell the offered path differently, with a trailing slash, a dot or other case. The
  // match is on exact text, so each one is refused.
  for (const std::string& variant : {offered_dir + "/", offered_dir + "/.", (t.files.dir / "OFFERED").string()}) {
    auto other = call_command(t.app, "set_library_dir", {{"dir", variant}});
    ASSERT_FALSE(other) << variant;
    EXPECT_EQ(other.error(), "Choose the folder with the folder picker first.");
  }
  EXPECT_FALSE(fs::exists(offered_dir));
  auto missing = call_command(t.app, "set_library_dir");
  ASSERT_FALSE(missing);
  // rfind with position 0 is a prefix test; the rest of the message may vary.
  EXPECT_EQ(missing.error().rfind("invalid args `dir` for command `set_library_dir`", 0), 0u) << missing.error();
}

TEST_F(SwitchFixture, SwitchesToANewFolder) {
  std::string before = open_root();
  std::string dir = offered("new library");
  // Drops earlier events, so the single one counted below belongs to the switch.
  t.shell.clear_events();
  auto answer = call_command(t.app, "set_library_dir", {{"dir", dir}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->is_null());
  for (const char* sub : {"items", "assets", "trash"}) EXPECT_TRUE(fs::is_directory(fs::path(dir) / sub)) << sub;
  // The index lies in the app's data folder under a name derived from the library path, not inside
  // the library itself.
  EXPECT_TRUE(fs::exists(fs::path(t.files.data()) / index_file_name(dir)));
  EXPECT_EQ(remembered(), dir);
  EXPECT_EQ(open_root(), dir);
  auto got = call_command(t.app, "get_library_dir");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, dir);
  auto allowed = t.shell.allowed_folders();
  ASSERT_FALSE(allowed.empty());
  EXPECT_EQ(allowed.back(), dir + "/assets");
  auto events = t.items_changed();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload.dump(), R"({"saved":null,"duplicate":false,"synced":0,"quiet":true})");
  EXPECT_NE(before, dir);
}

TEST_F(SwitchFixture, SwitchingToTheOpenFolderKeepsItsItems) {
  ItemFile note;
  note.kind = "note";
  note.content = "kept";
  std::string id = t.add_item(note);
  std::string root = open_root();
  offer_library_dir(root);
  auto answer = call_command(t.app, "set_library_dir", {{"dir", root}});
  ASSERT_TRUE(answer) << answer.error();
  // Root and item are read under one lock, so both answers come from the same open library.
  auto locked = t.state.lock();
  EXPECT_EQ(locked->root, root);
  EXPECT_EQ(load_item_full(locked.library(), id)->content, "kept");
}

TEST_F(SwitchFixture, FailuresLeaveTheOldLibraryAndTheRememberedFolder) {
  std::string old_root = open_root();
  fs::create_directories(config());
  // Written by hand, so the last check has a known old value to compare with.
  write_file(fs::path(config()) / "library_path.txt", old_root);
  std::string dir = offered("next");

  // The assets folder cannot be allowed.
  t.shell.set_failure("scope refused");
  auto refused = call_command(t.app, "set_library_dir", {{"dir", dir}});
  t.shell.set_failure("");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "scope refused");
  EXPECT_EQ(open_root(), old_root);

  // The config folder cannot be created: a file stands where a parent folder should be.
  write_file(t.files.dir / "blocker", "x");
  // Shares the shell, state and data folder with t.app and differs only in its config path, so
  // open_root() still watches the right state. The offer made for the first attempt still holds
  // here: a failed switch does not use it up.
  App blocked{t.shell, t.state, t.clock, t.jobs, t.files.data(), (t.files.dir / "blocker" / "config").string()};
  auto no_config = call_command(blocked, "set_library_dir", {{"dir", dir}});
  ASSERT_FALSE(no_config);
  EXPECT_EQ(no_config.error(), os_error_text(ENOTDIR));
  EXPECT_EQ(open_root(), old_root);

  // The library opens on a file where the folder should be.
  write_file(t.files.dir / "a-file", "x");
  // Offered like a folder, so the switch gets past the picker check and fails on the file itself.
  std::string file_dir = offered("a-file");
  auto not_folder = call_command(t.app, "set_library_dir", {{"dir", file_dir}});
  ASSERT_FALSE(not_folder);
  EXPECT_EQ(open_root(), old_root);
  EXPECT_EQ(remembered(), old_root);
}

// The hook receives nothing but the step, so the step to fail is passed through this global. A
// hook answer of 0 lets the step go on; an errno value makes it fail.
std::atomic<int> g_fail_step{-1};
int fail_step(FileStep step) { return static_cast<int>(step) == g_fail_step.load() ? EIO : 0; }

TEST_F(SwitchFixture, AFailedWriteNeverShortensTheRememberedFolder) {
  std::string old_root = open_root();
  fs::create_directories(config());
  write_file(fs::path(config()) / "library_path.txt", old_root);
  std::string dir = offered("written");
  // If the old file were cut short before the new text was complete, one of these failures would
  // leave an empty or partial path behind.
  for (FileStep step : {FileStep::open, FileStep::write, FileStep::sync, FileStep::rename}) {
    g_fail_step = static_cast<int>(step);
    set_file_fault_hook(fail_step);
    auto answer = call_command(t.app, "set_library_dir", {{"dir", dir}});
    // Comes off before the checks, because a failed ASSERT leaves the test at once and would keep
    // the hook set for later tests.
    set_file_fault_hook(nullptr);
    ASSERT_FALSE(answer) << static_cast<int>(step);
    EXPECT_EQ(remembered(), old_root) << static_cast<int>(step);
    EXPECT_EQ(open_root(), old_root);
  }
}

// Holds the first switch after it has written library_path.txt and before it exchanges the
// library, until the test lets it go.
struct PauseAfterWrite {
  static inline std::mutex mu;
  static inline std::condition_variable cv;
  // The flags go in order: armed lets one call stop, paused tells the test it has stopped,
  // released lets it continue. They are static and outlive a test, so they are reset before use.
  static inline bool armed = false, paused = false, released = false;
  static int hook(FileStep step) {
    if (step != FileStep::sync_folder) return 0;
    std::unique_lock lock(mu);
    if (!armed) return 0;
    // Disarmed before waiting, so a folder sync by the second switch passes straight through and
    // could overtake if nothing else held it back.
    armed = false;
    paused = true;
    cv.notify_all();
    // Waiting gives up mu, which the test needs in order to set released.
    cv.wait(lock, [] { return released; });
    return 0;
  }
};

TEST_F(SwitchFixture, ConcurrentSwitchesLeaveTheRememberedFolderOpen) {
  std::string first = offered("first");
  std::string second = offered("second");
  PauseAfterWrite::armed = true;
  PauseAfterWrite::paused = PauseAfterWrite::released = false;
  set_file_fault_hook(PauseAfterWrite::hook);
  auto a = std::async(std::launch::async, [&] { return set_library_dir(t.app, first); });
  {
    std::unique_lock lock(PauseAfterWrite::mu);
    // The second switch may start only after this, or it could be the one that gets caught by the
    // hook.
    PauseAfterWrite::cv.wait(lock, [] { return PauseAfterWrite::paused; });
  }
  auto b = std::async(std::launch::async, [&] { return set_library_dir(t.app, second); });
  // A second switch must wait for the first; give it time to overtake if it could.
  b.wait_for(std::chrono::seconds(2));
  {
    std::lock_guard lock(PauseAfterWrite::mu);
    PauseAfterWrite::released = true;
  }
  PauseAfterWrite::cv.notify_all();
  auto ra = a.get();
  auto rb = b.get();
  // Removed only after both results are in, when neither switch can still be inside the hook.
  set_file_fault_hook(nullptr);
  ASSERT_TRUE(ra) << ra.error();
  ASSERT_TRUE(rb) << rb.error();
  // Either folder may win, but both places have to name the same one. Without the wait, second
  // could be written and opened during the pause, and then first opened on release: the file would
  // say second and the state first.
  EXPECT_EQ(remembered(), open_root());
}

TEST(LibraryFolderCommands, OpenLibraryFolder) {
  testing::TestApp t;
  auto opened = call_command(t.app, "open_library_folder");
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_TRUE(opened->is_null());
  EXPECT_EQ(t.shell.calls().back(), "open:" + t.root());
  // The shell's own error text has to reach the caller unchanged.
  t.shell.set_failure("no file manager");
  auto failed = call_command(t.app, "open_library_folder");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no file manager");
}

TEST(LibraryFolderCommands, PickLibraryDir) {
  testing::TestApp t;
  std::string chosen = (t.files.dir / "picked").string();
  // Answers are used in order: the first pick is cancelled, the second returns the chosen folder.
  t.shell.queue_dialog_answer(std::nullopt);
  t.shell.queue_dialog_answer(chosen);
  auto cancelled = call_command(t.app, "pick_library_dir");
  ASSERT_TRUE(cancelled) << cancelled.error();
  EXPECT_TRUE(cancelled->is_null());
  EXPECT_EQ(t.shell.last_dialog().title, "Choose a folder for your library");
  // A cancelled pick offers nothing, so the same path is still refused here and accepted only
  // after the second pick.
  auto refused = call_command(t.app, "set_library_dir", {{"dir", chosen}});
  ASSERT_FALSE(refused);
  auto picked = call_command(t.app, "pick_library_dir");
  ASSERT_TRUE(picked) << picked.error();
  EXPECT_EQ(*picked, chosen);
  auto switched = call_command(t.app, "set_library_dir", {{"dir", chosen}});
  ASSERT_TRUE(switched) << switched.error();
}

}  // namespace
}  // namespace pebblenook
