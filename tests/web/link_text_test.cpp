/*
 * Checks the helpers that turn the end of a link into readable text.
 */
#include "web/link_text.h"

#include <gtest/gtest.h>

namespace pebblenook {
namespace {

// Incomplete or non-hex escapes stay as written, while a decoded byte that isn't valid UTF-8
// becomes U+FFFD.
TEST(PercentDecodeLossy, Cases) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"My%20Report.pdf", "My Report.pdf"},
      {"%e2%82%AC", "€"},
      {"100%", "100%"},
      {"%zz%4", "%zz%4"},
      {"a%ffb",
       "a\xEF\xBF\xBD"
       "b"},
      {"plain", "plain"},
  };
  for (auto c : cases) EXPECT_EQ(percent_decode_lossy(c.in), c.out) << c.in;
}

TEST(LinkText, CutAtQueryAndTrimSuffix) {
  EXPECT_EQ(cut_at_query("a.pdf?x=1#y"), "a.pdf");
  // Whichever of "?" and "#" comes first ends the text.
  EXPECT_EQ(cut_at_query("a.pdf#y?x"), "a.pdf");
  EXPECT_EQ(cut_at_query("a.pdf"), "a.pdf");
  EXPECT_EQ(trim_suffix_repeatedly("x.pdf.pdf", ".pdf"), "x");
  EXPECT_EQ(trim_suffix_repeatedly("x.PDF", ".pdf"), "x.PDF");
  EXPECT_EQ(trim_suffix_repeatedly(".pdf", ".pdf"), "");
}

}  // namespace
}  // namespace pebblenook
