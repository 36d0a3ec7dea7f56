#include "backup/backup_zip.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "core/files.h"
#include "support/temp_dir.h"
#include "zip_reading.h"

namespace pebblenook {
namespace {

using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

constexpr int64_t MARCH_7_2025_235959 = 1'741'391'999'000;

struct BackupFixture : ::testing::Test {
  TempDir dir;
  std::string root() const { return (dir / "library").string(); }
  std::string backups() const { return (dir / "data" / "backups").string(); }
  fs::path items() const { return dir / "library" / "items"; }
  void SetUp() override { fs::create_directories(items()); }
  void touch_backup(const std::string& name) {
    fs::create_directories(backups());
    write_file(fs::path(backups()) / name, "x");
  }
  std::vector<std::string> backup_names() const {
    std::vector<std::string> names;
    for (auto& path : list_backups(backups())) names.push_back(fs::path(path).filename().string());
    return names;
  }
};

TEST(BackupNames, NameIsTheUtcDateAndTime) {
  EXPECT_EQ(backup_file_name(MARCH_7_2025_235959), "pebblenook-2025-03-07-235959.zip");
  EXPECT_EQ(backup_file_name(MARCH_7_2025_235959 + 1999), "pebblenook-2025-03-08-000000.zip");
  EXPECT_EQ(backup_file_name(0), "pebblenook-1970-01-01-000000.zip");
}

TEST(BackupNames, WhatCountsAsABackup) {
  struct Case {
    std::string name;
    bool backup;
  } cases[] = {
      {"pebblenook-2025-03-07-142501.zip", true},
      {"pebblenook-old.zip", true},
      {"pebblenook-.zip", true},
      {"pebblenook-2025-03-07-142501.zip.part", false},
      {"Pebblenook-2025-03-07-142501.zip", false},
      {"pebblenook-2025-03-07-142501.ZIP", false},
      {"backup.zip", false},
      {"pebblenook-\xff.zip", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_backup_file_name(c.name), c.backup) << c.name;
}

TEST_F(BackupFixture, ArchiveHoldsSettingsThenQualifyingItemFilesWithFixedEntrySettings) {
  write_file(dir / "library" / "spaces.json", "[{\"id\":\"s\"}]");
  write_file(dir / "library" / "rules.json", "[]");
  write_file(items() / "a.md", "---\nkind: note\n---\nbody");
  write_file(items() / "caf\xc3\xa9.md", "accent");
  write_file(items() / "notes.txt", "not an item");
  write_file(items() / "x.md.tmp", "temporary");
  fs::create_directories(items() / "sub");
  write_file(items() / "sub" / "x.md", "nested");

  auto path = write_backup_zip(root(), backups(), MARCH_7_2025_235959);
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(*path, backups() + "/pebblenook-2025-03-07-235959.zip");
  EXPECT_FALSE(fs::exists(*path + ".part"));

  auto entries = testing::read_zip(*path);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "spaces.json");
  EXPECT_EQ(entries[0].content, "[{\"id\":\"s\"}]");
  EXPECT_EQ(entries[1].name, "rules.json");
  std::map<std::string, std::string> item_entries = {{entries[2].name, entries[2].content},
                                                     {entries[3].name, entries[3].content}};
  EXPECT_EQ(item_entries, (std::map<std::string, std::string>{{"items/a.md", "---\nkind: note\n---\nbody"},
                                                              {"items/caf\xc3\xa9.md", "accent"}}));
  for (const auto& entry : entries) {
    EXPECT_EQ(entry.method, 8) << entry.name;
    EXPECT_EQ(entry.level_flags, 0) << entry.name;  // normal compression, which is level 6
    EXPECT_EQ(entry.version_made_by >> 8, 3u) << entry.name;
    EXPECT_EQ(entry.external_attributes >> 16, static_cast<unsigned long>(S_IFREG | 0644)) << entry.name;
    EXPECT_EQ(entry.dos_date, 0x00210000u) << entry.name;  // 1980-01-01 00:00:00
    bool ascii = entry.name.find("\xc3") == std::string::npos;
    EXPECT_EQ((entry.flag >> 11) & 1, ascii ? 0u : 1u) << entry.name;
  }
}

TEST_F(BackupFixture, EmptyLibraryGivesAnArchiveThatCountsAsABackup) {
  auto path = write_backup_zip(root(), backups(), MARCH_7_2025_235959);
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_TRUE(testing::zip_names(*path).empty());
  EXPECT_EQ(backup_names(), std::vector<std::string>{"pebblenook-2025-03-07-235959.zip"});
}

TEST_F(BackupFixture, ItemFilesUpTo32MiBAreKept) {
  for (auto [name, size] : {std::pair{"exact.md", BACKUP_ENTRY_LIMIT}, std::pair{"over.md", BACKUP_ENTRY_LIMIT + 1}}) {
    fs::path file = items() / name;
    write_file(file, "");
    fs::resize_file(file, static_cast<uintmax_t>(size));
  }
  auto path = write_backup_zip(root(), backups(), MARCH_7_2025_235959);
  ASSERT_TRUE(path.ok()) << path.error();
  auto entries = testing::read_zip(*path);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "items/exact.md");
  EXPECT_EQ(entries[0].content.size(), static_cast<size_t>(BACKUP_ENTRY_LIMIT));
}

TEST_F(BackupFixture, SpecialFilesAndLinksLeadingOutAreLeftOutAndTheBackupFinishes) {
  write_file(items() / "a.md", "plain");
  ASSERT_EQ(::mkfifo((items() / "fifo.md").c_str(), 0644), 0);  // reading it would wait forever
  fs::create_symlink("/dev/zero", items() / "zero.md");         // reading it would never end
  write_file(dir / "secret.md", "someone else's file");
  fs::create_symlink(dir / "secret.md", items() / "out.md");
  fs::create_directories(dir / "library" / "notes");
  write_file(dir / "library" / "notes" / "n.md", "inside the library");
  fs::create_symlink("../notes/n.md", items() / "in.md");

  for (int round = 0; round < 2; ++round) {
    ::testing::internal::CaptureStderr();
    auto path = write_backup_zip(root(), backups(), MARCH_7_2025_235959 + round * 1000);
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(path.ok()) << path.error();
    std::map<std::string, std::string> entries;
    for (auto& e : testing::read_zip(*path)) entries[e.name] = e.content;
    EXPECT_EQ(entries,
              (std::map<std::string, std::string>{{"items/a.md", "plain"}, {"items/in.md", "inside the library"}}));
    // Said at the first backup only.
    const std::string expected_lines =
        round == 0 ? "skipping " + (items() / "fifo.md").string() + ": not a regular file\n" : std::string();
    EXPECT_EQ(err.find("fifo.md") == std::string::npos, round == 1) << err;
    if (round == 0) {
      EXPECT_NE(err.find(expected_lines), std::string::npos) << err;
      EXPECT_NE(err.find("skipping " + (items() / "out.md").string() + ": a link that leads out of the library\n"),
                std::string::npos)
          << err;
    }
  }
}

TEST_F(BackupFixture, KeepsTheNewestSevenByName) {
  for (int day = 1; day <= 7; ++day) touch_backup("pebblenook-2025-03-0" + std::to_string(day) + "-120000.zip");
  touch_backup("pebblenook-2025-03-01-120000.zip.part");
  auto path = write_backup_zip(root(), backups(), MARCH_7_2025_235959);
  ASSERT_TRUE(path.ok()) << path.error();
  auto names = backup_names();
  ASSERT_EQ(names.size(), 7u);
  EXPECT_EQ(names.front(), "pebblenook-2025-03-02-120000.zip");
  EXPECT_EQ(names.back(), "pebblenook-2025-03-07-235959.zip");
  // Not counted as one of the seven; gone as what a crash cut short.
  EXPECT_FALSE(fs::exists(fs::path(backups()) / "pebblenook-2025-03-01-120000.zip.part"));
}

TEST_F(BackupFixture, AStrayNameSortsAsTheNewestAndSurvivesPruning) {
  for (int day = 1; day <= 6; ++day) touch_backup("pebblenook-2025-03-0" + std::to_string(day) + "-120000.zip");
  touch_backup("pebblenook-old.zip");
  ASSERT_TRUE(write_backup_zip(root(), backups(), MARCH_7_2025_235959).ok());
  auto names = backup_names();
  ASSERT_EQ(names.size(), 7u);
  EXPECT_EQ(names.front(), "pebblenook-2025-03-02-120000.zip");
  EXPECT_EQ(names.back(), "pebblenook-old.zip");
}

TEST_F(BackupFixture, FailureLeavesNoPartFileAndPrunesNothing) {
  for (int day = 1; day <= 8; ++day) touch_backup("pebblenook-2025-02-0" + std::to_string(day) + "-120000.zip");
  fs::remove_all(items());
  write_file(items(), "a file where the items folder should be");
  auto path = write_backup_zip(root(), backups(), MARCH_7_2025_235959);
  ASSERT_FALSE(path.ok());
  EXPECT_EQ(path.error(), "Not a directory (os error 20)");
  EXPECT_EQ(backup_names().size(), 8u);
  for (auto& entry : fs::directory_iterator(backups())) EXPECT_EQ(entry.path().extension(), ".zip");
}

TEST_F(BackupFixture, UnusableBackupsFolderIsReportedAsTheSystemText) {
  write_file(dir / "data", "a file where the data folder should be");
  auto path = write_backup_zip(root(), backups(), MARCH_7_2025_235959);
  ASSERT_FALSE(path.ok());
  EXPECT_NE(path.error().find(" (os error "), std::string::npos) << path.error();
}

std::vector<FileStep> steps_seen;
int record_step(FileStep step) {
  steps_seen.push_back(step);
  return 0;
}

int fail_at = 0;
int steps_failed = 0;
int fail_nth_step(FileStep) { return ++steps_failed == fail_at ? EIO : 0; }

// A power cut after the answer must not leave the newest archive empty under its final name while
// the pruning already deleted older ones: its bytes reach the disk before its name, its name before
// the answer.
TEST_F(BackupFixture, TheArchiveIsSyncedBeforeItTakesItsNameAndTheFolderAfter) {
  write_file(items() / "a.md", "---\nkind: note\n---\nbody");
  steps_seen.clear();
  set_file_fault_hook(record_step);
  auto path = write_backup_zip(root(), backups(), MARCH_7_2025_235959);
  set_file_fault_hook(nullptr);
  ASSERT_TRUE(path.ok()) << path.error();
  auto at = [&](FileStep step) { return std::find(steps_seen.begin(), steps_seen.end(), step) - steps_seen.begin(); };
  const auto last_write =
      std::find(steps_seen.rbegin(), steps_seen.rend(), FileStep::write).base() - steps_seen.begin() - 1;
  ASSERT_LT(at(FileStep::rename), static_cast<long>(steps_seen.size()));
  EXPECT_LT(last_write, at(FileStep::sync));
  EXPECT_LT(at(FileStep::sync), at(FileStep::rename));
  EXPECT_LT(at(FileStep::rename), at(FileStep::sync_folder));
}

// Every step that can fail, failed in turn: the error is answered, no cut-short archive stays and
// the older backups are all there.
TEST_F(BackupFixture, AFailureAtAnyStepLeavesNoPartFileAndEveryOlderBackup) {
  write_file(items() / "a.md", "---\nkind: note\n---\nbody");
  for (int day = 1; day <= 7; ++day) touch_backup("pebblenook-2025-02-0" + std::to_string(day) + "-120000.zip");
  for (fail_at = 1;; ++fail_at) {
    ASSERT_LT(fail_at, 100);
    steps_failed = 0;
    set_file_fault_hook(fail_nth_step);
    auto path = write_backup_zip(root(), backups(), MARCH_7_2025_235959);
    set_file_fault_hook(nullptr);
    if (path.ok()) break;
    EXPECT_EQ(backup_names().size(), 7u) << "step " << fail_at;
    for (auto& entry : fs::directory_iterator(backups()))
      EXPECT_EQ(entry.path().extension(), ".zip") << entry.path() << " at step " << fail_at;
  }
  EXPECT_GE(fail_at, 5);  // open, a write, sync, close, rename at least
}

// Only the archives a crash cut short go: a user's file of another name stays, and so does the
// archive a backup of this process is writing at that moment.
TEST_F(BackupFixture, LeftoverArchivesAreRemovedButNotOneUnderWay) {
  touch_backup("pebblenook-2025-02-01-120000.zip.part");
  touch_backup("pebblenook-2025-02-02-120000.zip.part");
  touch_backup("mine.zip.part");
  touch_backup("pebblenook-2025-02-03-120000.zip");
  const std::string under_way = backups() + "/pebblenook-2025-02-02-120000.zip.part";
  {
    TemporaryFileClaim claim(under_way);
    remove_backup_leftovers(backups());
    EXPECT_TRUE(fs::exists(under_way));
  }
  EXPECT_FALSE(fs::exists(backups() + "/pebblenook-2025-02-01-120000.zip.part"));
  EXPECT_TRUE(fs::exists(backups() + "/mine.zip.part"));
  EXPECT_TRUE(fs::exists(backups() + "/pebblenook-2025-02-03-120000.zip"));
  ASSERT_TRUE(write_backup_zip(root(), backups(), MARCH_7_2025_235959).ok());  // its next run clears the rest
  EXPECT_FALSE(fs::exists(under_way));
}

TEST(BackupListing, MissingFolderListsNothing) {
  TempDir dir;
  EXPECT_TRUE(list_backups((dir / "absent").string()).empty());
}

}  // namespace
}  // namespace pebblenook
