// Bulk edits and restores under a file layer that fails its Nth step, for every N until the call
// succeeds: no item file is ever half written, and after a rescan the index agrees with the files.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "core/files.h"
#include "library/index_sync.h"
#include "support/command_call.h"
#include "support/test_app.h"

namespace pebblenook {
namespace {

namespace fs = std::filesystem;
using testing::call_command;

size_t steps_seen = 0;
size_t failing_step = 0;
// Fails just the step whose number equals failing_step; 0 lets a step go on. With failing_step 3,
// steps 1 and 2 pass, the third gets EIO and later ones pass again, so clean-up after the failure
// can work.
int fail_nth(FileStep) { return ++steps_seen == failing_step ? EIO : 0; }

struct EditFaultTest : ::testing::Test {
  EditFaultTest() { set_file_fault_hook(fail_nth); }
  // The hook is global, so it is taken out again or later tests would run under it.
  ~EditFaultTest() override { set_file_fault_hook(nullptr); }

  void rescan(testing::TestApp& t) {
    auto locked = t.state.lock();
    auto listing = scan_item_files(t.files.items().string());
    ASSERT_TRUE(listing);
    ASSERT_TRUE(sync_index_with_files(locked.library(), *listing));
  }
};

TEST_F(EditFaultTest, EditItemsLeavesEveryFileWhole) {
  for (failing_step = 1;; ++failing_step) {
    testing::TestApp t;
    for (auto id : {"a", "b", "c"}) testing::write_item(t.files.items(), id, "tags: \"old\"");
    rescan(t);
    // Reset right before the command, so that N counts the command's steps and not those of the
    // setup.
    steps_seen = 0;
    auto r = call_command(t.app, "edit_items", {{"ids", {"a", "b", "c"}}, {"edit", {{"add_tags", "new"}}}});
    const bool succeeded = r.ok();
    rescan(t);
    for (auto id : {"a", "b", "c"}) {
      auto file = read_item_file(t.root(), id);
      ASSERT_TRUE(file) << "step " << failing_step << " " << id;
      // A failed bulk edit may have reached some items and not others; a file with neither the old
      // nor the new tags would be a torn one.
      EXPECT_TRUE(file->tags == "old" || file->tags == "old new") << file->tags;
      if (succeeded) {
        EXPECT_EQ(file->tags, "old new");
      }
      auto row = call_command(t.app, "get_item", {{"id", id}});
      ASSERT_TRUE(row);
      EXPECT_EQ((*row)["tags"], file->tags) << "step " << failing_step << " " << id;
    }
    if (succeeded) break;
    EXPECT_EQ(r.error(), "Input/output error (os error 5)");
  }
  // If the hook were never called, the first pass would succeed at 1 and the loop would prove
  // nothing.
  EXPECT_GT(failing_step, 3u);
}

TEST_F(EditFaultTest, RestoreUnderANewIdKeepsTheTrashFileUntilTheCopyIsWritten) {
  const std::string trashed = "---\nkind: note\ntitle: \"T\"\ncreated: 2024-05-01T10:00:00Z\n---\nBody\n";
  for (failing_step = 1;; ++failing_step) {
    testing::TestApp t;
    testing::write_item(t.files.items(), "x", "title: \"Live\"");
    rescan(t);
    testing::write_file(fs::path(t.root()) / "trash" / "x.md", trashed);
    steps_seen = 0;
    auto r = call_command(t.app, "restore_item", {{"id", "x"}});
    if (r) {
      EXPECT_FALSE(fs::exists(fs::path(t.root()) / "trash" / "x.md"));
      EXPECT_TRUE(read_item_file(t.root(), r->get<std::string>()));
      break;
    }
    // While the restore fails, the trash holds the sole copy, so it must stay byte for byte, and
    // the live item with the same id must not be touched.
    EXPECT_EQ(testing::read_file(fs::path(t.root()) / "trash" / "x.md"), trashed) << "step " << failing_step;
    EXPECT_EQ(read_item_file(t.root(), "x")->title, "Live");
  }
  EXPECT_GT(failing_step, 1u);
}

}  // namespace
}  // namespace pebblenook
