/*
 * Checks the file size limit for measuring margins on both sides of its edge: exactly 100 MiB is
 * still measured, one byte more gives empty text.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "colors/margins.h"
#include "support/pictures.h"
#include "support/temp_dir.h"

namespace pebblenook {
namespace {

// A flat picture padded after its end to an exact file size.
std::string padded_picture(const testing::TempDir& dir, uint64_t size) {
  std::string png = testing::solid_png(50, 50, {10, 10, 10});
  std::string path = (dir / ("padded-" + std::to_string(size) + ".png")).string();
  std::ofstream out(path, std::ios::binary);
  out << png;
  // Seeking to size - 1 and writing one byte gives the exact length without writing the filler
  // between.
  out.seekp(static_cast<std::streamoff>(size - 1));
  out.put('\0');
  return path;
}

TEST(MarginsSlow, FilesFrom100MiBAndOneByteAreNotDecoded) {
  testing::TempDir dir;
  EXPECT_EQ(file_margins_text(padded_picture(dir, 104'857'600)), "0.2 0.2 0.2 0.2");
  EXPECT_EQ(file_margins_text(padded_picture(dir, 104'857'601)), "");
}

}  // namespace
}  // namespace pebblenook
