/*
 * Covers the accepting side of the size limit: a file of exactly IMPORT_FILE_LIMIT bytes, one
 * small bookmark list padded with spaces, is still read and imported.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "import/import_command.h"
#include "library/item_id.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace pebblenook::import {
namespace {

TEST(ImportLimit, AFileOfExactlyTheLimitIsRead) {
  testing::TestApp t;
  testing::TempDir outside;
  const std::string path = (outside / "big.html").string();
  {
    // Binary mode keeps the byte count exact, and the enclosing block closes the stream so that
    // everything is on disk before the size is checked.
    std::ofstream out(path, std::ios::binary);
    const std::string head = "<DL><A HREF=\"https://example.com/big\">big</A></DL>\n";
    out << head;
    const std::string spaces(1 << 20, ' ');
    uint64_t left = IMPORT_FILE_LIMIT - head.size();
    while (left > 0) {
      const size_t n = std::min<uint64_t>(left, spaces.size());
      out.write(spaces.data(), static_cast<std::streamsize>(n));
      left -= n;
    }
  }
  ASSERT_EQ(std::filesystem::file_size(path), IMPORT_FILE_LIMIT);
  auto answer = import_path(t.app, path, create_item_file);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->imported, 1u);
}

}  // namespace
}  // namespace pebblenook::import
