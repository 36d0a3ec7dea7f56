#include "core/files.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace pebblenook
