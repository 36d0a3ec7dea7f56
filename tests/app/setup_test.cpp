/*
 * Runs app_setup against temporary folders, a fake shell and a fake clock, and checks what the
 * start chooses, writes and reports. Environment variables steer it to those folders, and hooks
 * stand in for the tray, hotkey, autostart entry and background threads. A table of cases covers
 * the choice of library, the marker files and the window; the fixture tests cover failures, a
 * damaged index, leftover files and the starting of jobs. Because the variables belong to the
 * whole process, they are set before app_setup is called and put back when a test ends.
 */
#include "app/setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <memory>
#include <set>
#include <thread>

#include "library/library_path.h"
#include "support/fake_clock.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"

namespace pebblenook {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Sets variables for one test and puts the earlier values back afterwards.
class ScopedEnv {
 public:
  void set(const std::string& name, const std::optional<std::string>& value) {
    // Only the first set of a name saves the old value. A second set, as in the fixture's tests
    // that change the library variable, would otherwise save the test's own value and restore
    // that.
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      // nullopt records that the variable was not set at all, so that the destructor removes it.
      // An empty string would restore something different from an unset variable.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
  ~ScopedEnv() {
    for (auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// "{tmp}" in a case's texts stands for the test's temporary folder.
std::string expand(std::string text, const std::string& tmp) {
  // Each search starts again at the front, so the loop ends only if tmp does not itself contain
  // "{tmp}". The 5 is the length of that placeholder.
  for (size_t at; (at = text.find("{tmp}")) != std::string::npos;) text.replace(at, 5, tmp);
  return text;
}

// The table fills this by position, so the order of the fields matters: a new field in the middle
// would shift the values of the existing rows. Rows that stop after expected_stderr expect a shown
// window and no update marker left.
struct SetupCase {
  const char* name;
  std::optional<std::string> library_variable;
  // The raw content of library_path.txt, including blanks and line ends; without a value the file
  // is not created.
  std::optional<std::string> library_path_txt;
  bool background = false;
  bool show_after_update = false;  // the marker exists before the start
  bool autostart_chosen = false;   // the marker exists before the start
  std::string expected_root;
  std::string expected_stderr;  // "" or the line's start up to the error text
  bool expected_show = true;
  bool show_after_update_left = false;
};

class SetupChoices : public ::testing::TestWithParam<SetupCase> {};

// Sets up one row's environment and files, runs the start once, and compares library, error line,
// index place, markers and window with the row.
TEST_P(SetupChoices, ChoosesLibraryMarkersAndWindow) {
  const SetupCase& c = GetParam();
  testing::TempDir tmp;
  std::string t = tmp.str();
  fs::create_directories(tmp / "home");
  fs::create_directories(tmp / "config");
  write_file(tmp / "a-file", "not a folder");
  ScopedEnv env;
  env.set("HOME", t + "/home");
  env.set("XDG_CONFIG_HOME", t + "/xdg-config");  // no user-dirs.dirs: the default is in HOME
  env.set("BRIGHTFOLD_DATA_DIR", t + "/data");
  env.set("BRIGHTFOLD_CONFIG_DIR", t + "/config");
  // An absent value actively unsets the variable, so a library configured in the developer's own
  // environment cannot leak into the case.
  env.set("BRIGHTFOLD_LIBRARY", c.library_variable ? std::optional(expand(*c.library_variable, t)) : std::nullopt);
  if (c.library_path_txt) write_file(tmp / "config" / "library_path.txt", expand(*c.library_path_txt, t));
  if (c.show_after_update) write_file(tmp / "config" / "show-after-update", "1");
  if (c.autostart_chosen) write_file(tmp / "config" / "autostart-chosen", "1");

  testing::FakeShell shell;
  testing::FakeClock clock;
  // Counts calls, as the entry must be made exactly once when no choice is recorded, and not at
  // all when the marker is there.
  int autostart_calls = 0;
  SetupHooks hooks;
  hooks.set_autostart_entry = [&](bool on) {
    EXPECT_TRUE(on);
    ++autostart_calls;
    return Status{};
  };
  // Passed in each case, including those that expect a window, so this argument alone must not
  // hide it; --background is the one that can.
  std::vector<std::string> args = {"--minimized"};
  if (c.background) args.push_back("--background");

  ::testing::internal::CaptureStderr();
  auto parts = app_setup({shell, clock, args, hooks, [](Jobs&) {}});
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(parts) << parts.error();

  EXPECT_EQ(parts->state->lock()->root, expand(c.expected_root, t));
  EXPECT_TRUE(fs::is_directory(expand(c.expected_root, t) + "/items"));
  if (c.expected_stderr.empty()) {
    EXPECT_EQ(err, "");
  } else {
    // The error text in the middle depends on the system, so only the start and the end of the
    // line are fixed. Counting one newline makes sure that both belong to the same line and that
    // nothing else was printed.
    std::string start = expand(c.expected_stderr, t);
    EXPECT_EQ(err.substr(0, start.size()), start) << err;
    EXPECT_TRUE(err.ends_with("), using default\n")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  // The start reads this file but must not rewrite it, neither trimmed nor after falling back to
  // the default.
  if (c.library_path_txt) {
    EXPECT_EQ(read_file(tmp / "config" / "library_path.txt"), expand(*c.library_path_txt, t));
  }
  // The index lives in the data folder of the variable, not in the config folder.
  bool index_in_data = false;
  for (auto& e : fs::directory_iterator(tmp / "data")) index_in_data = index_in_data || e.path().extension() == ".db";
  EXPECT_TRUE(index_in_data);
  // The shell is given access to the assets folder of the library actually chosen, so after a
  // fallback it must be the default library's.
  EXPECT_EQ(shell.allowed_folders(), std::vector<std::string>{expand(c.expected_root, t) + "/assets"});

  EXPECT_EQ(parts->show_window, c.expected_show);
  EXPECT_EQ(shell.show_count(), c.expected_show ? 1 : 0);
  // A background start uses the marker up: it shows the window once and removes the file. A start
  // without --background shows the window anyway and leaves the marker in place.
  EXPECT_EQ(fs::exists(tmp / "config" / "show-after-update"), c.show_after_update_left);
  EXPECT_EQ(autostart_calls, c.autostart_chosen ? 0 : 1);
  // Holds in both situations: the marker was there before, or the successful autostart call has
  // just written it.
  EXPECT_EQ(read_file(tmp / "config" / "autostart-chosen"), "1");
}

// In VariableUnusable the variable names a plain file while library_path.txt names a usable
// folder, and the default is still chosen: a failed variable does not fall through to the file.
// FileTrimmed loses its leading blanks and "\r\n". FileBlank holds only white space, including the
// wide space U+3000, and counts as not configured, so no line is printed. FileUnusable points
// below a plain file, where no folder can be made. The case names become test names, which
// GoogleTest limits to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, SetupChoices,
    ::testing::Values(
        SetupCase{"NothingConfigured", {}, {}, false, false, false, "{tmp}/home/pebblenook", ""},
        SetupCase{"VariableWinsOverFile", "{tmp}/by-variable", "{tmp}/by-file\n", false, false, false,
                  "{tmp}/by-variable", ""},
        SetupCase{"VariableUnusable", "{tmp}/a-file", "{tmp}/by-file", false, false, false, "{tmp}/home/pebblenook",
                  "configured library unavailable ("},
        SetupCase{"FileTrimmed", {}, "  {tmp}/by-file\r\n", false, false, false, "{tmp}/by-file", ""},
        SetupCase{"FileBlank", {}, " \n\t\u3000\n", false, false, false, "{tmp}/home/pebblenook", ""},
        SetupCase{"FileUnusable",
                  {},
                  "{tmp}/a-file/below\n",
                  false,
                  false,
                  false,
                  "{tmp}/home/pebblenook",
                  "configured library unavailable ("},
        SetupCase{"BackgroundWithoutMarker", {}, {}, true, false, true, "{tmp}/home/pebblenook", "", false, false},
        SetupCase{"BackgroundWithMarker", {}, {}, true, true, true, "{tmp}/home/pebblenook", "", true, false},
        SetupCase{"MarkerWithoutBackground", {}, {}, false, true, true, "{tmp}/home/pebblenook", "", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Gives each test a home without any configured library. The data and config folders are named but
// not created, so a test that places files there has to create them first. env is declared after
// tmp and is therefore destroyed first, which restores the variables before the folder goes.
struct SetupTest : ::testing::Test {
  testing::TempDir tmp;
  ScopedEnv env;
  testing::FakeShell shell;
  testing::FakeClock clock;
  SetupTest() {
    fs::create_directories(tmp / "home");
    env.set("HOME", tmp.str() + "/home");
    env.set("XDG_CONFIG_HOME", tmp.str() + "/xdg-config");
    env.set("BRIGHTFOLD_DATA_DIR", tmp.str() + "/data");
    env.set("BRIGHTFOLD_CONFIG_DIR", tmp.str() + "/config");
    env.set("BRIGHTFOLD_LIBRARY", std::nullopt);
  }
  // Captures standard error only while app_setup runs, so lines written later by a thread are not
  // in err. It may be called repeatedly in one test; later runs then see the files that earlier
  // ones left.
  Result<AppParts> run(
      SetupHooks hooks, std::string* err = nullptr, std::function<void(Jobs&)> install = [](Jobs&) {}) {
    ::testing::internal::CaptureStderr();
    auto parts = app_setup({shell, clock, {}, std::move(hooks), std::move(install)});
    std::string text = ::testing::internal::GetCapturedStderr();
    if (err) *err = text;
    return parts;
  }
};

// One file blocks both libraries: the default path is the file itself, and the configured path
// lies below it. Setup reports the fallback first, then fails, and the shell must not have been
// called at all.
TEST_F(SetupTest, UnusableDefaultFailsAfterTheFallbackLine) {
  write_file(tmp / "home" / "pebblenook", "a file where the library folder should be");
  env.set("BRIGHTFOLD_LIBRARY", tmp.str() + "/home/pebblenook/also-a-file");
  std::string err;
  auto parts = run({}, &err);
  ASSERT_FALSE(parts);
  EXPECT_FALSE(parts.error().empty());
  EXPECT_TRUE(err.starts_with("configured library unavailable (")) << err;
  EXPECT_EQ(shell.calls(), std::vector<std::string>{});
}

// A damaged index never sends the user to another library: it is rebuilt where it is.
TEST_F(SetupTest, ADamagedIndexAtStartIsRebuiltInTheConfiguredLibrary) {
  const std::string library = tmp.str() + "/my-library";
  env.set("BRIGHTFOLD_LIBRARY", library);
  fs::create_directories(fs::path(library) / "items");
  write_file(fs::path(library) / "items" / "kept.md", "---\nkind: note\ntitle: \"Kept\"\n---\nmy words\n");
  fs::create_directories(tmp / "data");
  // The index name is derived from the library path, so the damaged file lies exactly where setup
  // will look for this library's index.
  const fs::path index = tmp / "data" / index_file_name(library);
  write_file(index, "not a database at all, but 4 KiB of it" + std::string(4096, '.'));

  std::string err;
  auto parts = run({}, &err);
  ASSERT_TRUE(parts) << parts.error();
  // The new index gets its rows from the item files during the start sync, so a query before this
  // wait could miss "Kept".
  parts->app->library_sync->wait_for_start_sync();
  auto locked = parts->state->lock();
  EXPECT_EQ(locked->root, library);
  EXPECT_EQ(locked->db.query_int("SELECT count(*) FROM items WHERE title = 'Kept'").value(), 1);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_TRUE(err.starts_with("index damaged (file is not a database), moved aside as " + index.string() + ".damaged-"))
      << err;
  // The default library was never opened: its index would stand beside this one.
  int indexes = 0;
  // The file moved aside has ".damaged-" after ".db", so its extension differs and it is not
  // counted.
  for (const auto& entry : fs::directory_iterator(tmp / "data")) indexes += entry.path().extension() == ".db";
  EXPECT_EQ(indexes, 1);
}

// The fake shell refuses the folder permission, and that error has to come back unchanged, with
// neither tray nor window created.
TEST_F(SetupTest, AssetsFolderRefusedFailsBeforeAnythingElse) {
  shell.set_failure("scope refused");
  bool tray = false;
  SetupHooks hooks;
  hooks.create_tray = [&](App&) {
    tray = true;
    return Status{};
  };
  auto parts = run(hooks);
  ASSERT_FALSE(parts);
  EXPECT_EQ(parts.error(), "scope refused");
  EXPECT_FALSE(tray);
  EXPECT_EQ(shell.show_count(), 0);
}

// Separates an optional part from a required one: without the hotkey the app still starts and
// prints a line, without the tray the start ends with the error.
TEST_F(SetupTest, HotkeyFailureIsALineTrayFailureStopsSetup) {
  SetupHooks hooks;
  hooks.install_hotkey = [](App&) -> Status { return make_error("key held by another program"); };
  std::string err;
  auto parts = run(hooks, &err);
  ASSERT_TRUE(parts) << parts.error();
  EXPECT_EQ(err, "quick capture hotkey unavailable: key held by another program\n");

  // The failing hotkey hook stays in place for the second run, yet the returned error is the
  // tray's. The first run had no autostart hook and so left no marker that could spoil the last
  // check.
  bool autostart = false;
  hooks.create_tray = [](App&) -> Status { return make_error("no tray"); };
  hooks.set_autostart_entry = [&](bool) {
    autostart = true;
    return Status{};
  };
  auto failed = run(hooks);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no tray");
  EXPECT_FALSE(autostart);
  EXPECT_FALSE(fs::exists(tmp / "config" / "autostart-chosen"));
}

// The missing marker matters for the next start: as the table shows, autostart is tried when the
// marker is absent, so a failure now is followed by another attempt.
TEST_F(SetupTest, AutostartFailureLeavesTheMarkerUnwritten) {
  SetupHooks hooks;
  hooks.set_autostart_entry = [](bool) -> Status { return make_error("no autostart folder"); };
  std::string err;
  ASSERT_TRUE(run(hooks, &err));
  EXPECT_EQ(err, "start at login: no autostart folder\n");
  EXPECT_FALSE(fs::exists(tmp / "config" / "autostart-chosen"));
  // Without the facility nothing is tried and nothing is written either.
  ASSERT_TRUE(run({}, &err));
  EXPECT_EQ(err, "");
  EXPECT_FALSE(fs::exists(tmp / "config" / "autostart-chosen"));
}

TEST_F(SetupTest, TheStartRemovesTheConfigFoldersCrashLeftoversAndNothingElse) {
  // Only the exact name of a known config file plus ".tmp" is removed. "xbackups-off.tmp" rules
  // out matching by ending, "library_path.txt.tmp.bak" matching by beginning, and "notes.tmp" a
  // sweep of all temporary files.
  struct Case {
    const char* name;
    bool removed;
  } cases[] = {
      {"library_path.txt.tmp", true}, {"backups-off.tmp", true},           {"updates-manual.tmp", true},
      {"autostart-chosen.tmp", true}, {"show-after-update.tmp", true},     {"notes.tmp", false},
      {"library_path.tmp", false},    {"library_path.txt.tmp.bak", false}, {"xbackups-off.tmp", false},
  };
  fs::create_directories(tmp / "config");
  for (const auto& c : cases) write_file(tmp / "config" / c.name, "1");
  ASSERT_TRUE(run({}, nullptr));
  for (const auto& c : cases) EXPECT_EQ(fs::exists(tmp / "config" / c.name), !c.removed) << c.name;
}

TEST_F(SetupTest, StartsEveryJobAndThread) {
  // Shared with the threads, which may still be unwinding when the test ends.
  struct Ran {
    std::mutex mu;
    std::set<std::string> names;
  };
  // Held by shared_ptr and captured by value, so a thread that outlasts the test body still has a
  // valid mutex and set.
  auto ran = std::make_shared<Ran>();
  auto record = [ran](std::string name) {
    return [ran, name](App&) {
      std::lock_guard lock(ran->mu);
      ran->names.insert(name);
    };
  };
  SetupHooks hooks;
  hooks.extension_api = record("extension_api");
  hooks.backup_runner = record("backup_runner");
  hooks.update_loop = record("update_loop");
  // Seven jobs are installed here and three thread hooks above, which makes the ten expected
  // names.
  auto install = [&](Jobs& jobs) {
    for (auto [id, name] : {std::pair{JobId::Ocr, "ocr"},
                            {JobId::Previews, "previews"},
                            {JobId::SiteIcons, "icons"},
                            {JobId::SemanticIndex, "semantic"},
                            {JobId::Caption, "caption"},
                            {JobId::Colors, "colors"},
                            {JobId::ColorsBackfill, "backfill"}})
      jobs.install(id, record(name));
  };
  auto parts = run(hooks, nullptr, install);
  ASSERT_TRUE(parts) << parts.error();
  std::set<std::string> expected = {"ocr",    "previews", "icons",         "semantic",      "caption",
                                    "colors", "backfill", "extension_api", "backup_runner", "update_loop"};
  // Polls for about five seconds at least, since the threads start in no fixed order. Running out
  // of time is not an error here; the comparison at the end then shows which names are missing.
  for (int i = 0; i < 5000; ++i) {
    {
      std::lock_guard lock(ran->mu);
      if (ran->names == expected) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  parts->jobs->wait_idle();
  std::lock_guard lock(ran->mu);
  EXPECT_EQ(ran->names, expected);
}

}  // namespace
}  // namespace pebblenook
