/*
 * Exercises the file layer for items on real files in temporary folders: turning an id into a
 * path, replacing a file through a ".tmp" sibling, stamping a file with its time and size, and
 * reading an item back. Where a time matters, set_mtime fixes it first, so the expected
 * milliseconds are exact. Failures are compared as whole strings, so the wording and number of the
 * system's errors are part of what is checked.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "markdown/item_file.h"
#include "support/temp_dir.h"

namespace pebblenook {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A failed ASSERT returns from this helper only; the calling test carries on with whatever time
// the file had.
void set_mtime(const std::string& path, time_t sec, long nsec) {
  timespec times[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(ItemFiles, ItemFilePath) {
  EXPECT_EQ(*item_file_path("/lib", "20240305-140709-a"), "/lib/items/20240305-140709-a.md");
  EXPECT_EQ(*item_file_path("/lib/", "x"), "/lib/items/x.md");
  // "a..b" shows that two dots are refused anywhere in an id, not only as a whole path segment.
  for (const char* id : {"", ".", "..", "a..b", "..x", "a/b", "a\\b", "c:d", "a\nb", "a\x7f"})
    EXPECT_EQ(item_file_path("/lib", id).error(), std::string("invalid item id '") + id + "'") << id;
}

TEST(ItemFiles, WriteFileReplacingUsesATemporarySibling) {
  TempDir dir;
  const std::string path = (dir / "x.md").string();
  write_file(path, "old");
  ASSERT_TRUE(write_file_replacing(path, "new"));
  EXPECT_EQ(read_file(path), "new");
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

  // A folder standing where the temporary file goes: the error is the system's, the target stays.
  std::filesystem::create_directory(path + ".tmp");
  const Status failed = write_file_replacing(path, "newer");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "File exists (os error 17)");
  EXPECT_EQ(read_file(path), "new");
}

TEST(ItemFiles, FileStampInWholeMillisecondsAndZeroBefore1970) {
  TempDir dir;
  const std::string path = (dir / "x.md").string();
  write_file(path, "12345");
  // Nanoseconds are cut, not rounded: 987654321 gives 987 ms and 999999 gives 0. {-1, 999999999}
  // is one nanosecond before 1970 and becomes 0 rather than a negative time.
  struct Case {
    time_t sec;
    long nsec;
    int64_t mtime;
  } cases[] = {
      {1709647629, 987654321, 1709647629987}, {0, 999999, 0}, {0, 1000000, 1}, {-1, 999999999, 0}, {-315619200, 0, 0},
  };
  for (const auto& c : cases) {
    set_mtime(path, c.sec, c.nsec);
    auto stamp = file_stamp(path);
    ASSERT_TRUE(stamp) << stamp.error();
    EXPECT_EQ(*stamp, (FileStamp{c.mtime, 5})) << c.sec;
  }
  // Links are followed.
  std::filesystem::create_symlink(path, dir / "link.md");
  // A link's own size is the length of the path it holds, so 5 can only come from the target.
  EXPECT_EQ(file_stamp((dir / "link.md").string())->size, 5);
  EXPECT_EQ(file_stamp((dir / "missing").string()).error(), "No such file or directory (os error 2)");
}

TEST(ItemFiles, ReadItemFile) {
  TempDir dir;
  const std::string root = dir.str();
  write_file(dir / "items" / "a.md", "---\ntitle: A\n---\nbody\n");
  set_mtime((dir / "items" / "a.md").string(), 1700000000, 0);
  auto item = read_item_file(root, "a");
  ASSERT_TRUE(item) << item.error();
  EXPECT_EQ(item->title, "A");
  EXPECT_EQ(item->content, "body");
  EXPECT_EQ(item->created_at, 1700000000000);  // no created line: the file's time

  // The byte 0xFF cannot occur in UTF-8, so the read must fail rather than replace it.
  write_file(dir / "items" / "bad.md", "---\ntitle: \xff\n---\n");
  EXPECT_EQ(read_item_file(root, "bad").error(), "stream did not contain valid UTF-8");
  EXPECT_EQ(read_item_file(root, "none").error(), "No such file or directory (os error 2)");
  EXPECT_EQ(read_item_file(root, "../a").error(), "invalid item id '../a'");
}

}  // namespace
}  // namespace pebblenook
