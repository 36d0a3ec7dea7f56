/*
 * Checks ocr_image, mostly with a fake engine that records the size of each picture it gets and
 * gives a fixed answer. The fake shows what happens around the engine: tiny pictures are answered
 * without it, large ones are scaled down first, its text is joined into one line, and its failure
 * becomes the result. The last two tests pass no recognizer and so depend on the default engine
 * and its English model.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ocr/fake_recognizer.h"
#include "ocr/ocr_image.h"
#include "support/pictures.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace pebblenook {
namespace {

using testing::FakeRecognizer;

// The fake holds a mutex and can be neither copied nor moved, so it must be returned as a
// temporary, which C++17 builds directly in the caller's variable.
FakeRecognizer answering(std::string text, uint32_t max_dimension = 10'000) {
  return FakeRecognizer([text](const Picture&) -> Result<std::string> { return text; }, max_dimension);
}

TEST(OcrImage, PicturesTooSmallForTextNeverReachTheEngine) {
  struct Case {
    uint32_t w, h;
    bool recognised;
  };
  // The smallest picture read is 40 by 20. 39x20 and 40x19 each miss it by one pixel and give an
  // empty text, not an error.
  for (const Case& c : {Case{39, 20, false}, Case{40, 19, false}, Case{1, 1, false}, Case{40, 20, true}}) {
    auto fake = answering("words");
    auto text = ocr_image(testing::solid_png(c.w, c.h, {255, 255, 255}), fake);
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, c.recognised ? "words" : "") << c.w << "x" << c.h;
    EXPECT_EQ(fake.sizes().size(), c.recognised ? 1u : 0u) << c.w << "x" << c.h;
  }
}

TEST(OcrImage, ScalesLargePicturesDownToTheEnginesLargestDimension) {
  struct Case {
    uint32_t w, h, expect_w, expect_h;
  };
  // 400x50 at factor 0.25 is 100x12.5, rounded to 13; a picture within the limit is left alone.
  for (const Case& c :
       {Case{400, 50, 100, 13}, Case{60, 300, 20, 100}, Case{100, 100, 100, 100}, Case{90, 40, 90, 40}}) {
    // The limit of 100 holds for the longer side: 60x300 is scaled by 100/300 to 20x100.
    auto fake = answering("x", 100);
    ASSERT_TRUE(ocr_image(testing::solid_png(c.w, c.h, {0, 0, 0}), fake));
    ASSERT_EQ(fake.sizes().size(), 1u);
    EXPECT_EQ(fake.sizes()[0], std::make_pair(c.expect_w, c.expect_h)) << c.w << "x" << c.h;
  }
}

TEST(OcrImage, AnswersOneLineOfWords) {
  // The bytes C2 A0 and E2 80 83 are the no-break space and the em space. They count as white
  // space like the line breaks, and a run of it becomes one space.
  auto fake = answering("  Two\nlines\xC2\xA0here \t\n\n and\xE2\x80\x83more\n");
  auto text = ocr_image(testing::solid_png(64, 64, {255, 255, 255}), fake);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "Two lines here and more");

  auto blank = answering(" \n\t ");
  EXPECT_EQ(*ocr_image(testing::solid_png(64, 64, {255, 255, 255}), blank), "");
}

TEST(OcrImage, FailuresOfDecoderAndEngineAreTheResult) {
  auto fake = answering("never");
  auto undecodable = ocr_image("not a picture", fake);
  ASSERT_FALSE(undecodable);
  // The decoder's message comes through unchanged, and the engine is never asked.
  EXPECT_EQ(undecodable.error(), decode_image("not a picture").error());
  EXPECT_TRUE(fake.sizes().empty());

  FakeRecognizer broken([](const Picture&) -> Result<std::string> { return make_error("engine broke"); });
  auto failed = ocr_image(testing::solid_png(64, 64, {255, 255, 255}), broken);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "engine broke");
}

// two_lines.png and two_lines_transparent.png were rendered with pango-view (DejaVu Sans, 28 px,
// on white and on a transparent background) from the two lines "Quiet pebbles" and "read aloud".
TEST(OcrImageTesseract, ReadsRenderedTextAsOneLine) {
  for (const char* name : {"two_lines.png", "two_lines_transparent.png"}) {
    std::string png = testing::read_file(std::filesystem::path(PEBBLENOOK_FIXTURES_DIR) / "ocr" / name);
    auto text = ocr_image(png);
    ASSERT_TRUE(text) << name << ": " << text.error();
    EXPECT_EQ(*text, "Quiet pebbles read aloud") << name;
  }

  auto empty_page = ocr_image(testing::solid_png(200, 80, {255, 255, 255}));
  ASSERT_TRUE(empty_page) << empty_page.error();
  EXPECT_EQ(*empty_page, "");
}

TEST(OcrImageTesseract, FailsWithoutTheEnglishModel) {
  testing::TempDir empty;
  testing::ScopedEnv env;
  // An empty folder holds no model. At 40x20 the picture is just large enough to need the engine,
  // so the missing model shows.
  env.set("TESSDATA_PREFIX", empty.path().string());
  auto text = ocr_image(testing::solid_png(40, 20, {255, 255, 255}));
  ASSERT_FALSE(text);
  EXPECT_NE(text.error().find("not installed"), std::string::npos) << text.error();
  // Too small for text: answered without an engine, so the missing model does not matter.
  auto small = ocr_image(testing::solid_png(39, 20, {255, 255, 255}));
  ASSERT_TRUE(small) << small.error();
  EXPECT_EQ(*small, "");
}

}  // namespace
}  // namespace pebblenook
