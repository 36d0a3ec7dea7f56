// Crash points: each multi-step write of a command is cut at every file step it takes (open, each
// write, sync, close, rename, folder sync) by a child process that ends right there, as a killed
// program would. The parent then runs what the next start runs and looks at every file: each must
// hold exactly what it held before the command or what a finished command leaves, and nothing
// else (no temporary file, no cut-short archive) may remain.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "library/library_location.h"
#include "app/commands/library_location_commands.h"
#include "app/setup.h"
#include "backup/backup_zip.h"
#include "backup/restore_backup.h"
#include "core/files.h"
#include "search/bulk_edit.h"
#include "search/spaces.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace pebblenook {
namespace {

namespace fs = std::filesystem;
using testing::TestApp;

constexpr int kCrashed = 41;
constexpr int kFinished = 42;
constexpr int kThrew = 43;

int crash_at = 0;  // the file step at which the child ends; 0 never
int steps_taken = 0;

int end_at_step(FileStep) {
  if (++steps_taken == crash_at) ::_exit(kCrashed);
  return 0;
}

// Runs work in a child process that ends at its n-th file step; answers whether it ended there
// (false: the work finished first).
bool ends_at_step(int n, const std::function<void()>& work) {
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    crash_at = n;
    steps_taken = 0;
    set_file_fault_hook(end_at_step);
    try {
      work();
    } catch (...) {
      ::_exit(kThrew);  // never back into the test runner in a second process
    }
    ::_exit(kFinished);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  const int code = WEXITSTATUS(status);
  EXPECT_TRUE(code == kCrashed || code == kFinished) << code;
  return code == kCrashed;
}

// Every file below the test's folder by its path relative to it, with its bytes. The index
// database is a cache the program rebuilds, so the data folder counts only for its backups.
std::map<std::string, std::string> files_of(const TestApp& t) {
  std::map<std::string, std::string> files;
  const fs::path base = t.files.dir.path();
  for (auto& entry : fs::recursive_directory_iterator(base)) {
    if (entry.is_directory()) continue;
    const std::string relative = fs::relative(entry.path(), base).string();
    if (relative.starts_with("data/") && !relative.starts_with("data/backups/")) continue;
    // The test's own folder differs from run to run; a file naming it (library_path.txt) is
    // compared with the folder's place taken by a mark.
    std::string bytes = testing::read_file(entry.path());
    for (size_t at; (at = bytes.find(base.string())) != std::string::npos;)
      bytes.replace(at, base.string().size(), "{dir}");
    files[relative] = std::move(bytes);
  }
  return files;
}

// What the next start removes: the library's leftovers, the config folder's and cut-short backups.
void start_again(const TestApp& t) {
  remove_leftover_temporary_files(find_leftover_temporary_files(t.root()));
  remove_config_leftovers(t.app.config_dir);
  remove_backup_leftovers(t.app.data_dir + "/backups");
}

// Each command's work is called straight, not through the dispatcher: the child of a fork has none
// of the threads the asynchronous commands run on.
struct Scenario {
  const char* name;
  std::function<void(TestApp&)> prepare;
  std::function<void(TestApp&)> run;
  int at_least_steps;  // the command's file steps; fewer means a step went past the hook
};

ItemFile tagged_note(const std::string& title, const std::string& tags) {
  ItemFile item;
  item.kind = "note";
  item.title = title;
  item.tags = tags;
  item.content = "Body of " + title + ".\n";
  return item;
}

void add_three_items_and_a_space(TestApp& t) {
  for (const char* title : {"First", "Second", "Third"}) t.add_item(tagged_note(title, "work home"));
  Space space;
  space.id = "s1";
  space.name = "Work";
  space.filter.tag = "work";
  ASSERT_TRUE(save_spaces(t.root(), {space}));
}

std::string other_library(const TestApp& t) { return (t.files.dir / "other").string(); }

const Scenario kScenarios[] = {
    {"backup_now",
     [](TestApp& t) {
       // One item and the spaces file: every kind of write of the archive, at a third of the steps.
       t.add_item(tagged_note("Only", "work"));
       testing::write_file(fs::path(t.root()) / "spaces.json", "[]");
       // An earlier archive that must come through whole.
       ASSERT_TRUE(write_backup_zip(t.root(), t.app.data_dir + "/backups", 1'600'000'000'000));
     },
     [](TestApp& t) { (void)write_backup_zip(t.root(), t.app.data_dir + "/backups", t.clock.now_ms()); }, 6},
    {"restore_backup",
     [](TestApp& t) {
       // The archive: a backup of another library holding an older text of the user's file.
       const fs::path source = t.files.dir / "source";
       testing::write_file(source / "items" / "20240101-000000-kept.md", "---\nkind: note\n---\nolder\n");
       testing::write_file(source / "items" / "20240102-000000-back.md", "---\nkind: note\n---\nback again\n");
       testing::write_file(source / "items" / "20240103-000000-also.md", "---\nkind: note\n---\nalso back\n");
       auto archive = write_backup_zip(source.string(), (t.files.dir / "chosen").string(), 1'600'000'000'000);
       ASSERT_TRUE(archive);
       fs::rename(*archive, t.files.dir / "chosen.zip");
       testing::write_file(t.files.items() / "20240101-000000-kept.md", "---\nkind: note\n---\nthe user's own\n");
     },
     [](TestApp& t) { (void)restore_backup_zip((t.files.dir / "chosen.zip").string(), t.root()); }, 8},
    {"rename_tag", add_three_items_and_a_space,
     [](TestApp& t) {
       auto locked = t.state.lock();
       (void)rename_tag_everywhere(locked.library(), "work", "job");
     },
     12},
    {"set_library_dir",
     [](TestApp& t) {
       fs::create_directories(t.app.config_dir);
       testing::write_file(fs::path(t.app.config_dir) / "library_path.txt", t.root());
       offer_library_dir(other_library(t));
     },
     [](TestApp& t) { (void)set_library_dir(t.app, other_library(t)); }, 4},
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

class CrashPointTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(CrashPointTest, AfterACrashAtAnyStepTheStartLeavesOnlyWholeFiles) {
  const Scenario& scenario = GetParam();
  std::map<std::string, std::string> before, after;
  {
    TestApp t;
    scenario.prepare(t);
    before = files_of(t);
    ASSERT_FALSE(ends_at_step(0, [&] { scenario.run(t); }));
    after = files_of(t);
    ASSERT_TRUE(before != after) << "the command changed nothing";
  }
  int crash_points = 0;
  for (int n = 1;; ++n) {
    ASSERT_LT(n, 500) << "the command never finished";
    TestApp t;
    scenario.prepare(t);
    if (!ends_at_step(n, [&] { scenario.run(t); })) break;
    ++crash_points;
    start_again(t);
    for (const auto& [path, bytes] : files_of(t)) {
      auto old = before.find(path);
      auto done = after.find(path);
      const bool as_before = old != before.end() && old->second == bytes;
      const bool as_after = done != after.end() && done->second == bytes;
      EXPECT_TRUE(as_before || as_after) << path << " after a crash at step " << n;
    }
  }
  EXPECT_GE(crash_points, scenario.at_least_steps);
}

INSTANTIATE_TEST_SUITE_P(Commands, CrashPointTest, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pebblenook
