/*
 * Compares the front end files built into the program with the build's output folder, and checks
 * that unknown paths and damaged data give no file.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/embedded_ui.h"
#include "support/temp_dir.h"

namespace pebblenook::platform {
namespace {

namespace fs = std::filesystem;

TEST(EmbeddedUi, EveryFileComesBackByteForByteAsTheBuildWroteIt) {
  fs::path dist = PEBBLENOOK_UI_DIST;
  auto files = embedded_ui_files();
  if (!fs::exists(dist / "index.html")) GTEST_SKIP() << "this build has no front end";
  size_t on_disk = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dist))
    if (entry.is_regular_file()) ++on_disk;
  // Equal counts, together with the comparison of each embedded file below, show that none was
  // left out.
  ASSERT_EQ(files.size(), on_disk);
  for (const auto& file : files) {
    auto found = find_ui_file(file.path);
    ASSERT_TRUE(found) << file.path;
    // Drops the leading "/", since joining an absolute path would discard dist.
    EXPECT_EQ(found->bytes, testing::read_file(dist / std::string(file.path).substr(1))) << file.path;
  }
  auto index = find_ui_file("/");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->content_type, "text/html");
  EXPECT_EQ(index->bytes, testing::read_file(dist / "index.html"));
}

TEST(EmbeddedUi, UnknownPathsAndDamagedStreamsFindNothing) {
  EXPECT_FALSE(find_ui_file("/nope.js"));
  EXPECT_FALSE(find_ui_file("/assets/../index.html"));
  static const unsigned char junk[] = {0xff, 0x00, 0x13, 0x37};
  EmbeddedFile damaged[] = {{"/x.js", junk, junk + sizeof junk, 10, "text/javascript"}};
  // The path matches the entry, so only the unreadable bytes can make the lookup fail.
  EXPECT_FALSE(find_ui_file(damaged, "/x.js"));
}

}  // namespace
}  // namespace pebblenook::platform
