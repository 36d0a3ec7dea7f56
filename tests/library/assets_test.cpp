/*
 * Checks how picture bytes are recognised and stored under a library's assets folder. The sniffer
 * is tested alone, on first bytes and content type; the other tests go through store_image_asset,
 * where a fake clock makes the chosen file name predictable. Together they follow a picture from
 * its bytes to name, palette and file, then cover refusals, names already taken and a failing
 * write.
 */
#include "colors/image_type.h"
#include "library/assets.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/fake_clock.h"
#include "support/pictures.h"
#include "support/temp_dir.h"

namespace pebblenook {
namespace {

using namespace std::literals;
using testing::read_file;
using testing::TempDir;

// A signature decides by itself, while SVG, being plain text, also needs its content type: the
// same markup gives svg with image/svg+xml and nothing with an empty type. Signatures cut one byte
// short give no extension.
TEST(SniffImageExt, Signatures) {
  struct Case {
    std::string bytes;
    const char* content_type;
    std::optional<std::string> ext;
  } cases[] = {
      {"\xff\xd8\xff"s, "", "jpg"},
      {"\xff\xd8"s, "", std::nullopt},
      {"GIF89a..."s, "", "gif"},
      {"\x89PNG"s, "", "png"},
      {"RIFF\1\2\3\4WEBP"s, "", "webp"},
      {"RIFF\1\2\3\4WEB"s, "", std::nullopt},
      {"\0\0\0\x20"
       "ftypavif"s,
       "", "avif"},
      {"\0\0\1\0 anything"s, "", "ico"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>"s, "image/svg+xml", "svg"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>"s, "", std::nullopt},
      {"<svg/>"s, "image/sv", std::nullopt},
      {"%PDF-1.4"s, "application/pdf", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sniff_image_ext(c.bytes, c.content_type), c.ext) << c.bytes;
}

struct AssetsFixture : ::testing::Test {
  TempDir dir;
  // Milliseconds. File names carry nanoseconds, so this time gives 1700000000123 followed by six
  // zeros.
  testing::FakeClock clock{1'700'000'000'123};
  // is_empty throws on a missing folder, so it has to be there even for tests that store nothing.
  AssetsFixture() { std::filesystem::create_directories(dir / "assets"); }
};

TEST_F(AssetsFixture, StoresThePictureWithItsPalette) {
  std::string png = testing::solid_png(4, 4, {200, 100, 50});
  auto stored = store_image_asset(dir.str(), png, "", clock);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->file_name, "1700000000123000000.png");
  // 200, 100 and 50 are c8, 64 and 32 in hexadecimal.
  EXPECT_EQ(stored->colors, std::vector<std::string>{"#c86432"});
  EXPECT_EQ(read_file(dir / "assets" / stored->file_name), png);
}

TEST_F(AssetsFixture, UndecodablePictureIsStoredWithoutColours) {
  // Its header reads; its pixels were cut off.
  std::string broken = testing::solid_png(4, 4, {200, 100, 50}).substr(0, 33);
  // 33 bytes hold the 8-byte PNG signature and the 25-byte IHDR chunk.
  auto stored = store_image_asset(dir.str(), broken, "image/png", clock);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_TRUE(stored->colors.empty());
  EXPECT_EQ(read_file(dir / "assets" / stored->file_name), broken);
}

TEST_F(AssetsFixture, RefusesWhatIsNoPicture) {
  auto text = store_image_asset(dir.str(), "just text", "", clock);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "not an image ()");
  auto typed = store_image_asset(dir.str(), "just text", "text/html", clock);
  EXPECT_EQ(typed.error(), "not an image (text/html)");
  // A format's first bytes followed by anything but its header, or a header without pixels.
  const std::string png = testing::solid_png(4, 4, {200, 100, 50});
  std::string no_pixels = png;
  // 8 signature bytes, 4 of chunk length and 4 of chunk type put the width at offset 16.
  no_pixels.replace(16, 4, "\0\0\0\0"s);  // width 0
  for (const std::string& bytes :
       {"\x89PNG\r\n\x1a\n and then nothing useful"s, "\x89PNG"s, png.substr(0, 20), no_pixels,
        "\xff\xd8\xff\xe0 garbage"s, "GIF89a"s, "RIFF\1\2\3\4WEBPgarbage garbage garbage"s, "\0\0\1\0\1\0 garbage"s}) {
    auto refused = store_image_asset(dir.str(), bytes, "image/png", clock);
    ASSERT_FALSE(refused) << bytes;
    EXPECT_EQ(refused.error(), PICTURE_UNREADABLE) << bytes;
  }
  // A refusal must leave no file behind, not even an empty one.
  EXPECT_TRUE(std::filesystem::is_empty(dir / "assets"));
}

// Two stores in the same tick, or after the clock stepped back, must not overwrite each other.
TEST_F(AssetsFixture, NeverOverwritesAnExistingAsset) {
  std::string first = testing::solid_png(2, 2, {255, 0, 0});
  std::string second = testing::solid_png(2, 2, {0, 0, 255});
  auto a = store_image_asset(dir.str(), first, "", clock);
  auto b = store_image_asset(dir.str(), second, "", clock);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->file_name, b->file_name);
  // The tick's own name is taken by the first picture, so the second gets a number 100 higher.
  EXPECT_EQ(b->file_name, "1700000000123000100.png");
  clock.advance(-5000);
  testing::write_file(dir / "assets" / "1699999995123000000.png", "someone else's");
  auto c = store_image_asset(dir.str(), first, "", clock);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->file_name, "1699999995123000100.png");
  EXPECT_EQ(read_file(dir / "assets" / a->file_name), first);
  EXPECT_EQ(read_file(dir / "assets" / b->file_name), second);
  EXPECT_EQ(read_file(dir / "assets" / "1699999995123000000.png"), "someone else's");
}

TEST(StoreImageAsset, WriteErrorIsTheSystemText) {
  TempDir dir;
  testing::write_file(dir / "assets", "a file where the folder should be");
  auto stored = store_image_asset(dir.str(), testing::solid_png(1, 1, {1, 1, 1}), "");
  ASSERT_FALSE(stored);
  // 20 is ENOTDIR: assets is a plain file here, so no path can lead through it.
  EXPECT_NE(stored.error().find("(os error 20)"), std::string::npos) << stored.error();
}

}  // namespace
}  // namespace pebblenook
