#include "core/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "support/temp_dir.h"

namespace pebblenook {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The file steps seen, and the one (counted from 1) that fails; 0 fails none.
std::vector<FileStep> seen_steps;
size_t failing_step = 0;

int record_and_fail(FileStep step) {
  seen_steps.push_back(step);
  return seen_steps.size() == failing_step ? EIO : 0;
}

class ReplaceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    seen_steps.clear();
    failing_step = 0;
    set_file_fault_hook(record_and_fail);
  }
  void TearDown() override { set_file_fault_hook(nullptr); }
  TempDir dir;
};

TEST_F(ReplaceFile, SyncsTheDataBeforeTheRenameAndTheFolderAfter) {
  const std::string path = (dir / "x.md").string();
  ASSERT_TRUE(replace_file(path, "new", Durability::synced));
  EXPECT_EQ(read_file(path), "new");
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  EXPECT_EQ(seen_steps, (std::vector<FileStep>{FileStep::open, FileStep::write, FileStep::sync, FileStep::close,
                                               FileStep::rename, FileStep::sync_folder}));
}

TEST_F(ReplaceFile, UnsyncedSkipsOnlyTheSyncs) {
  const std::string path = (dir / "x.md").string();
  ASSERT_TRUE(replace_file(path, "new", Durability::unsynced));
  EXPECT_EQ(read_file(path), "new");
  EXPECT_EQ(seen_steps, (std::vector<FileStep>{FileStep::open, FileStep::write, FileStep::close, FileStep::rename}));
}

// Whichever step fails, the target holds either all of the old bytes or all of the new ones.
TEST_F(ReplaceFile, AFailingStepNeverLeavesAHalfWrittenTarget) {
  const std::string path = (dir / "x.md").string();
  for (failing_step = 1;; ++failing_step) {
    write_file(path, "old bytes");
    seen_steps.clear();
    const Status result = replace_file(path, "new bytes", Durability::synced);
    if (failing_step > seen_steps.size()) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(read_file(path), "new bytes");
      break;
    }
    const FileStep failed = seen_steps[failing_step - 1];
    if (failed == FileStep::sync_folder) {
      EXPECT_TRUE(result);  // the rename already happened; the file is whole
      EXPECT_EQ(read_file(path), "new bytes");
      continue;
    }
    ASSERT_FALSE(result) << "step " << failing_step;
    EXPECT_EQ(result.error(), "Input/output error (os error 5)");
    EXPECT_EQ(read_file(path), "old bytes") << "step " << failing_step;
  }
  EXPECT_GE(failing_step, 6u);
}

TEST_F(ReplaceFile, ReportsTheSystemErrorAndLeavesNoTarget) {
  write_file(dir / "file", "x");
  const Status result = replace_file((dir / "file" / "x.md").string(), "new", Durability::synced);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Not a directory (os error 20)");
}

// A link planted under the temporary name must not carry the write to the file it points at.
TEST_F(ReplaceFile, NeverWritesThroughALinkAtTheTemporaryName) {
  const std::string path = (dir / "x.md").string();
  const auto outside = dir / "outside.txt";
  write_file(outside, "keep me");
  std::filesystem::create_symlink(outside, path + ".tmp");
  ASSERT_TRUE(replace_file(path, "new", Durability::synced));
  EXPECT_EQ(read_file(outside), "keep me");
  EXPECT_EQ(read_file(path), "new");
  EXPECT_FALSE(std::filesystem::is_symlink(path));

  std::filesystem::create_hard_link(outside, path + ".tmp");
  ASSERT_TRUE(replace_file(path, "newer", Durability::synced));
  EXPECT_EQ(read_file(outside), "keep me");
  EXPECT_EQ(read_file(path), "newer");
}

TEST(Files, RenameNoReplaceRefusesAnExistingTarget) {
  TempDir dir;
  write_file(dir / "a", "a");
  write_file(dir / "b", "b");
  const Status refused = rename_no_replace((dir / "a").string(), (dir / "b").string());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "File exists (os error 17)");
  EXPECT_EQ(read_file(dir / "a"), "a");
  EXPECT_EQ(read_file(dir / "b"), "b");

  ASSERT_TRUE(rename_no_replace((dir / "a").string(), (dir / "c").string()));
  EXPECT_FALSE(std::filesystem::exists(dir / "a"));
  EXPECT_EQ(read_file(dir / "c"), "a");

  EXPECT_EQ(rename_no_replace((dir / "missing").string(), (dir / "d").string()).error(),
            "No such file or directory (os error 2)");
}

TEST(Files, ReadFileText) {
  TempDir dir;
  write_file(dir / "ok", "héllo");
  write_file(dir / "bad", "h\xffllo");
  EXPECT_EQ(*read_file_text((dir / "ok").string()), "héllo");
  EXPECT_EQ(read_file_text((dir / "bad").string()).error(), "stream did not contain valid UTF-8");
  EXPECT_EQ(*read_file_bytes((dir / "bad").string()), "h\xffllo");
  EXPECT_EQ(read_file_text((dir / "missing").string()).error(), "No such file or directory (os error 2)");
  EXPECT_EQ(read_file_text(dir.str()).error(), "Is a directory (os error 21)");
}

using StagedFilesTest = ReplaceFile;

// Nothing stands under a staged name until publish, which syncs once for the whole batch before
// the first rename and the folder once after the last.
TEST_F(StagedFilesTest, PublishSyncsOnceAndThenRenamesEveryFile) {
  StagedFiles staged;
  const std::string a = (dir / "a.md").string(), b = (dir / "b.md").string();
  ASSERT_TRUE(staged.stage(a, "first"));
  ASSERT_TRUE(staged.stage(b, "second"));
  EXPECT_TRUE(staged.holds(a));
  auto again = staged.stage(a, "other");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "File exists (os error 17)");
  EXPECT_FALSE(std::filesystem::exists(a));
  EXPECT_FALSE(std::filesystem::exists(b));
  seen_steps.clear();
  ASSERT_TRUE(staged.publish());
  EXPECT_EQ(seen_steps,
            (std::vector<FileStep>{FileStep::sync, FileStep::rename, FileStep::rename, FileStep::sync_folder}));
  EXPECT_EQ(read_file(a), "first");
  EXPECT_EQ(read_file(b), "second");
  EXPECT_FALSE(std::filesystem::exists(a + ".tmp"));
  EXPECT_EQ(staged.size(), 0u);
  ASSERT_TRUE(staged.publish());  // nothing left: no sync at all
  EXPECT_EQ(seen_steps.size(), 4u);
}

// A failed sync publishes nothing; a file that appeared under a staged name meanwhile is kept, the
// staged copy dropped, the other files published and the clash reported.
TEST_F(StagedFilesTest, AFailedSyncPublishesNothingAndATakenNameIsKept) {
  StagedFiles staged;
  const std::string a = (dir / "a.md").string(), b = (dir / "b.md").string(), c = (dir / "c.md").string();
  ASSERT_TRUE(staged.stage(a, "first"));
  seen_steps.clear();
  failing_step = 1;
  auto failed = staged.publish();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Input/output error (os error 5)");
  EXPECT_FALSE(std::filesystem::exists(a));

  failing_step = 0;
  ASSERT_TRUE(staged.stage(a, "first"));
  ASSERT_TRUE(staged.stage(b, "second"));
  ASSERT_TRUE(staged.stage(c, "third"));
  write_file(b, "someone else's");
  auto taken = staged.publish();
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), "File exists (os error 17)");
  EXPECT_EQ(read_file(a), "first");
  EXPECT_EQ(read_file(b), "someone else's");
  EXPECT_FALSE(std::filesystem::exists(b + ".tmp"));
  EXPECT_EQ(read_file(c), "third");
}

// Another program's saves, played by the file fault hook at a chosen step of replace_file_if_unchanged:
// each writes the next text to a sibling and renames it over the file, as editors and sync clients save.
struct OutsideSaves {
  std::string path;
  FileStep at = FileStep::rename;
  std::vector<int> on_calls;  // which calls of that step (from 1) save
  int calls = 0;
  int saved = 0;
  bool in_place = false;  // writes into the file itself instead, keeping its size and time
};
OutsideSaves* outside = nullptr;

int save_outside(FileStep step) {
  if (!outside || step != outside->at) return 0;
  const int call = ++outside->calls;
  if (std::find(outside->on_calls.begin(), outside->on_calls.end(), call) == outside->on_calls.end()) return 0;
  const std::string text = "outside save " + std::to_string(++outside->saved);
  if (outside->in_place) {
    struct stat before {};
    ::stat(outside->path.c_str(), &before);
    std::filesystem::resize_file(outside->path, 0);
    write_file(outside->path, text.substr(0, static_cast<size_t>(before.st_size)));
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ::utimensat(AT_FDCWD, outside->path.c_str(), times, 0);
  } else {
    write_file(outside->path + ".other", text);
    std::filesystem::rename(outside->path + ".other", outside->path);
  }
  return 0;
}

// The new text takes the file's name only while the file is the version it was made from, whenever
// another program's save comes; the save is never written over, and nothing is left behind.
TEST(ReplaceFileIfUnchanged, NeverLandsOnAnotherProgramsSave) {
  struct Case {
    const char* name;
    FileStep at;
    std::vector<int> on_calls;
    bool in_place;
    const char* kept;
  } cases[] = {
      {"during the write", FileStep::sync, {1}, false, "outside save 1"},
      // Between the look at the file and the move: the exchange brings the save out and puts it back.
      {"just before the move", FileStep::rename, {1}, false, "outside save 1"},
      // Once more while the first save is put back: the newer one is what stays.
      {"again while it is put back", FileStep::exchange, {1, 2}, false, "outside save 2"},
      // Written in place with the size and modification time it had: the change time tells.
      {"in place, same size and time", FileStep::sync, {1}, true, "outsid"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = (dir / "x.md").string();
    write_file(path, "before");
    auto read = file_version(path);
    ASSERT_TRUE(read) << c.name;
    OutsideSaves saves{path, c.at, c.on_calls, 0, 0, c.in_place};
    outside = &saves;
    set_file_fault_hook(save_outside);
    auto written = replace_file_if_unchanged(path, "the program's text", *read);
    set_file_fault_hook(nullptr);
    outside = nullptr;
    ASSERT_TRUE(written) << c.name << ": " << written.error();
    EXPECT_FALSE(*written) << c.name;
    EXPECT_EQ(read_file(path), c.kept) << c.name;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << c.name << ": left behind";
  }
}

TEST(ReplaceFileIfUnchanged, LandsOnTheVersionItWasMadeFromAndAnswersWhatItWrote) {
  for (int exchange_refused : {0, EINVAL}) {
    TempDir dir;
    const std::string path = (dir / "x.md").string();
    write_file(path, "before");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    auto read = file_version(path);
    ASSERT_TRUE(read);
    // A file system that cannot exchange two names gets the look and a plain rename.
    static int refusal;
    refusal = exchange_refused;
    set_file_fault_hook([](FileStep step) { return step == FileStep::exchange ? refusal : 0; });
    auto written = replace_file_if_unchanged(path, "after", *read);
    set_file_fault_hook(nullptr);
    ASSERT_TRUE(written) << written.error();
    ASSERT_TRUE(*written);
    EXPECT_EQ(read_file(path), "after");
    auto now = file_version(path);
    ASSERT_TRUE(now);
    EXPECT_EQ(now->inode, (*written)->inode);
    EXPECT_EQ(now->mtime_ns, (*written)->mtime_ns);
    EXPECT_EQ(now->size, 5);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  }
}

TEST(ReplaceFileIfUnchanged, WritesNothingWhereTheFileIsGone) {
  TempDir dir;
  const std::string path = (dir / "x.md").string();
  write_file(path, "before");
  auto read = file_version(path);
  ASSERT_TRUE(read);
  std::filesystem::remove(path);
  auto written = replace_file_if_unchanged(path, "after", *read);
  ASSERT_TRUE(written) << written.error();
  EXPECT_FALSE(*written);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace pebblenook
