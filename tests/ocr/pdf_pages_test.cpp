/*
 * Checks pdf_pages, which turns the bytes of a PDF into one PNG per page, given a maximum number
 * of pages and a width in pixels. Generated documents go in, and the pictures that come out are
 * decoded to compare their size and single pixels.
 */
#include <gtest/gtest.h>

#include "colors/picture.h"
#include "ocr/pdf_pages.h"
#include "support/pdf.h"

namespace pebblenook {
namespace {

using testing::make_pdf;
using testing::PdfPage;

Picture decoded(const std::string& png) {
  auto picture = decode_image(png);
  EXPECT_TRUE(picture) << picture.error();
  return picture ? *picture : Picture{};
}

TEST(PdfPages, RendersEachPageAtTheRequestedWidthOnWhite) {
  auto pages = pdf_pages(make_pdf({PdfPage{}, PdfPage{}, PdfPage{}}), 30, 900);
  ASSERT_TRUE(pages) << pages.error();
  ASSERT_EQ(pages->size(), 3u);
  for (const auto& png : *pages) {
    Picture page = decoded(png);
    EXPECT_EQ(page.width, 900u);
    EXPECT_EQ(page.height, 450u);
    // The page has no background of its own: white, opaque. The square is black.
    EXPECT_EQ(std::vector<uint8_t>(page.pixel(800, 50), page.pixel(800, 50) + 4),
              (std::vector<uint8_t>{255, 255, 255, 255}));
    EXPECT_LT(page.pixel(20, 430)[0], 30);
  }
}

TEST(PdfPages, StopsAtTheMaximumAndTurnsRotatedPages) {
  auto one = pdf_pages(make_pdf({PdfPage{}, PdfPage{}}), 1, 300);
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(one->size(), 1u);
  // A 200 by 100 page turned by 90 degrees is seen as 100 by 200. The width of 160 applies to the
  // turned page, so the height is 320.
  auto turned = pdf_pages(make_pdf({PdfPage{200, 100, 90}}), 5, 160);
  ASSERT_TRUE(turned) << turned.error();
  Picture page = decoded(turned->at(0));
  EXPECT_EQ(page.width, 160u);
  EXPECT_EQ(page.height, 320u);
  // A maximum of 0 is a success with no pages, not an error.
  auto none = pdf_pages(make_pdf({PdfPage{}}), 0, 300);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(PdfPages, EmptyDocumentGivesNoPages) {
  auto pages = pdf_pages(make_pdf({}), 30, 900);
  ASSERT_TRUE(pages) << pages.error();
  EXPECT_TRUE(pages->empty());
}

TEST(PdfPages, Failures) {
  EXPECT_FALSE(pdf_pages("not a pdf at all", 1, 900));
  EXPECT_FALSE(pdf_pages("", 1, 900));
  // A page box a million points tall would need billions of pixels at this width.
  auto tall = pdf_pages(make_pdf({PdfPage{10, 1000000, 0, ""}}), 1, 900);
  // Scaling 10 points to 900 pixels is a factor of 90, which would make the page 90,000,000 pixels
  // tall.
  ASSERT_FALSE(tall);
  EXPECT_NE(tall.error().find("too large"), std::string::npos) << tall.error();
}

}  // namespace
}  // namespace pebblenook
