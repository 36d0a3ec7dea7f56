#include "backup/restore_backup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "backup/backup_zip.h"
#include "core/files.h"
#include "support/command_call.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "zip_reading.h"

namespace pebblenook {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Finds every local ("PK\3\4") and central ("PK\1\2") header of the entry named name and lets
// patch change the header bytes at its start.
template <typename Patch>
void patch_headers(const std::string& path, const std::string& name, Patch patch) {
  std::string bytes = read_file(path);
  for (auto [signature, name_at] :
       {std::pair{std::string("PK\3\4", 4), size_t{30}}, std::pair{std::string("PK\1\2", 4), size_t{46}}}) {
    for (size_t at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 4)) {
      if (bytes.compare(at + name_at, name.size(), name) == 0) patch(bytes, at, signature[2] == 3);
    }
  }
  write_file(path, bytes);
}

void put_u32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// Declares a different uncompressed size in both headers of the entry.
void declare_size(const std::string& path, const std::string& name, uint32_t size) {
  patch_headers(path, name,
                [&](std::string& bytes, size_t at, bool local) { put_u32(bytes, at + (local ? 22 : 24), size); });
}

struct RestoreTest : ::testing::Test {
  testing::TempDir dir;
  std::string root() const { return (dir / "library").string(); }
  fs::path items() const { return dir / "library" / "items"; }
  fs::path trash() const { return dir / "library" / "trash"; }
  std::string archive() const { return (dir / "backup.zip").string(); }
  void SetUp() override {
    fs::create_directories(items());
    fs::create_directories(trash());
  }
  std::vector<std::string> item_names() const {
    std::vector<std::string> names;
    for (auto& entry : fs::directory_iterator(items())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(RestoreTest, RestoresOnlyItemFilesMissingFromItemsAndTrash) {
  write_file(items() / "kept.md", "current text");
  write_file(trash() / "trashed.md", "in the trash");
  testing::write_zip(archive(), {{"spaces.json", "[]"},
                                 {"rules.json", "[]"},
                                 {"items/kept.md", "old text"},
                                 {"items/trashed.md", "old trashed"},
                                 {"items/purged.md", "purged text"},
                                 {"items/sub/x.md", "nested"},
                                 {"items/notes.txt", "not an item"},
                                 {"Items/x.md", "wrong case"},
                                 {"items/", "folder"},
                                 {"items/..", "dots"},
                                 {"/items/abs.md", "absolute"},
                                 {"items/../escape.md", "escape"},
                                 {"items/bad\xff.md", "bad name"},
                                 {"items/binary.md", "\xff\xfe not text"}});
  auto count = restore_backup_zip(archive(), root());
  ASSERT_TRUE(count.ok()) << count.error();
  EXPECT_EQ(*count, 1u);
  EXPECT_EQ(item_names(), (std::vector<std::string>{"kept.md", "purged.md"}));
  EXPECT_EQ(read_file(items() / "kept.md"), "current text");
  EXPECT_EQ(read_file(items() / "purged.md"), "purged text");
  EXPECT_FALSE(fs::exists(dir / "library" / "escape.md"));
  EXPECT_FALSE(fs::exists(dir / "library" / "spaces.json"));
}

TEST_F(RestoreTest, RestoringTheBackupJustMadeWritesNothing) {
  write_file(items() / "a.md", "a");
  auto path = write_backup_zip(root(), (dir / "backups").string(), 1'741'391'999'000);
  ASSERT_TRUE(path.ok()) << path.error();
  auto count = restore_backup_zip(*path, root());
  ASSERT_TRUE(count.ok()) << count.error();
  EXPECT_EQ(*count, 0u);
  fs::remove(items() / "a.md");
  EXPECT_EQ(*restore_backup_zip(*path, root()), 1u);
  EXPECT_EQ(read_file(items() / "a.md"), "a");
}

TEST_F(RestoreTest, DeclaredSizeLimit) {
  std::string exact(static_cast<size_t>(BACKUP_ENTRY_LIMIT), 'a');
  testing::write_zip(archive(), {{"items/exact.md", exact}, {"items/over.md", "small"}});
  declare_size(archive(), "items/over.md", static_cast<uint32_t>(BACKUP_ENTRY_LIMIT + 1));
  auto count = restore_backup_zip(archive(), root());
  ASSERT_TRUE(count.ok()) << count.error();
  EXPECT_EQ(*count, 1u);
  EXPECT_EQ(item_names(), std::vector<std::string>{"exact.md"});
  EXPECT_EQ(fs::file_size(items() / "exact.md"), exact.size());
}

TEST_F(RestoreTest, AnEntryShorterThanItsContentIsSkippedNotWrittenTruncated) {
  testing::write_zip(archive(), {{"items/lying.md", "the whole text of the item"}, {"items/fine.md", "fine"}});
  declare_size(archive(), "items/lying.md", 4);
  auto count = restore_backup_zip(archive(), root());
  ASSERT_TRUE(count.ok()) << count.error();
  EXPECT_EQ(item_names(), std::vector<std::string>{"fine.md"});
}

TEST_F(RestoreTest, AnEncryptedEntryEndsTheRestoreAfterEarlierOnesWereWritten) {
  testing::write_zip(archive(),
                     {{"items/first.md", "first"}, {"items/locked.md", "secret"}, {"items/last.md", "last"}});
  patch_headers(archive(), "items/locked.md",
                [](std::string& bytes, size_t at, bool local) { bytes[at + (local ? 6 : 8)] |= 1; });
  auto count = restore_backup_zip(archive(), root());
  ASSERT_FALSE(count.ok());
  EXPECT_EQ(count.error(), "unsupported Zip archive: Password required to decrypt file");
  EXPECT_EQ(item_names(), std::vector<std::string>{"first.md"});
}

TEST_F(RestoreTest, UnsupportedMethodAndBrokenArchivesAreReported) {
  testing::write_zip(archive(), {{"items/odd.md", "odd"}});
  patch_headers(archive(), "items/odd.md",
                [](std::string& bytes, size_t at, bool local) { bytes[at + (local ? 8 : 10)] = 12; });
  EXPECT_EQ(restore_backup_zip(archive(), root()).error(), "unsupported Zip archive: Compression method not supported");

  write_file(dir / "not.zip", "just text");
  EXPECT_EQ(restore_backup_zip((dir / "not.zip").string(), root()).error(), "invalid Zip archive: Could not find EOCD");
  EXPECT_EQ(restore_backup_zip((dir / "absent.zip").string(), root()).error(),
            "No such file or directory (os error 2)");
  EXPECT_TRUE(item_names().empty());
}

TEST_F(RestoreTest, AFailedWriteEndsTheRestoreWithTheSystemText) {
  testing::write_zip(archive(), {{"items/a.md", "a"}});
  fs::remove_all(items());
  write_file(items(), "a file where the items folder should be");
  auto count = restore_backup_zip(archive(), root());
  ASSERT_FALSE(count.ok());
  EXPECT_EQ(count.error(), "Not a directory (os error 20)");
}

TEST_F(RestoreTest, WriteNewFileNeverReplacesAnExistingFile) {
  write_file(items() / "a.md", "theirs");
  auto written = write_new_file((items() / "a.md").string(), "ours");
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_FALSE(*written);
  EXPECT_EQ(read_file(items() / "a.md"), "theirs");
  EXPECT_EQ(item_names(), std::vector<std::string>{"a.md"});  // no temporary file left behind
  EXPECT_TRUE(*write_new_file((items() / "b.md").string(), "new"));
  EXPECT_EQ(read_file(items() / "b.md"), "new");
}

std::vector<FileStep> restore_steps;
int record_restore_step(FileStep step) {
  restore_steps.push_back(step);
  return 0;
}

// Each restored file is synced before it takes its name and its folder after, before the count
// is answered; it is written under the item writers' "<name>.md.tmp", which the start clears.
TEST_F(RestoreTest, EachRestoredFileIsSyncedThenNamedThenItsFolderSynced) {
  testing::write_zip(archive(), {{"items/a.md", "first"}, {"items/b.md", "second"}});
  restore_steps.clear();
  set_file_fault_hook(record_restore_step);
  auto restored = restore_backup_zip(archive(), root());
  set_file_fault_hook(nullptr);
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(*restored, 2u);
  std::vector<FileStep> durable;
  for (FileStep step : restore_steps)
    if (step == FileStep::sync || step == FileStep::rename || step == FileStep::sync_folder) durable.push_back(step);
  const std::vector<FileStep> per_file = {FileStep::sync, FileStep::rename, FileStep::sync_folder};
  std::vector<FileStep> expected = per_file;
  expected.insert(expected.end(), per_file.begin(), per_file.end());
  EXPECT_EQ(durable, expected);
  EXPECT_EQ(item_names(), (std::vector<std::string>{"a.md", "b.md"}));
}

TEST(RestoreCommand, AsksForABackupThenRestoresAndIndexes) {
  testing::TestApp t;
  std::string id = t.add_item({.kind = "note", .title = "Gone soon", .content = "body"});
  ASSERT_FALSE(id.empty());
  auto status = testing::call_command(t.app, "backup_now");
  ASSERT_TRUE(status.ok()) << status.error();
  auto backups = list_backups(t.app.data_dir + "/backups");
  ASSERT_EQ(backups.size(), 1u);
  fs::remove(t.files.items() / (id + ".md"));
  {
    auto locked = t.state.lock();
    ASSERT_TRUE(locked->db.exec("DELETE FROM items").ok());
  }

  t.shell.queue_dialog_answer(std::nullopt);
  auto cancelled = testing::call_command(t.app, "restore_backup");
  ASSERT_TRUE(cancelled.ok()) << cancelled.error();
  EXPECT_TRUE(cancelled->is_null());
  EXPECT_EQ(t.shell.last_dialog().start_folder, t.app.data_dir + "/backups");
  ASSERT_EQ(t.shell.last_dialog().filters.size(), 1u);
  EXPECT_EQ(t.shell.last_dialog().filters[0].name, "pebblenook backup");
  EXPECT_EQ(t.shell.last_dialog().filters[0].extensions, std::vector<std::string>{"zip"});

  t.shell.queue_dialog_answer(backups[0]);
  auto restored = testing::call_command(t.app, "restore_backup");
  ASSERT_TRUE(restored.ok()) << restored.error();
  EXPECT_EQ(*restored, 1);
  EXPECT_TRUE(fs::exists(t.files.items() / (id + ".md")));
  auto item = testing::call_command(t.app, "get_item", {{"id", id}});
  ASSERT_TRUE(item.ok()) << item.error();
  EXPECT_EQ((*item)["title"], "Gone soon");
}

}  // namespace
}  // namespace pebblenook
