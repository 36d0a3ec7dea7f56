// Base64 written as RFC 4648 gives it, and read back.
#include <gtest/gtest.h>

#include "core/base64.h"

namespace pebblenook {
namespace {

// Lengths of 1, 2 and 3 bytes leave two, one and no padding signs.
TEST(Base64, EncodesWithPaddingAndNoLineBreaks) {
  struct Case {
    std::string bytes, text;
  };
  // The last case reaches both + and /; its explicit length keeps the zero byte.
  const Case cases[] = {
      {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xfb\xff\x00", 3), "+/8A"},
  };
  for (const auto& c : cases) EXPECT_EQ(base64_encode(c.bytes), c.text) << c.text;

  std::string long_bytes(1000, '\x9c');
  // 1000 bytes make 334 groups of four characters, the last one padded.
  std::string text = base64_encode(long_bytes);
  EXPECT_EQ(text.size(), 1336u);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(decode_base64(text), long_bytes);
}

}  // namespace
}  // namespace pebblenook
