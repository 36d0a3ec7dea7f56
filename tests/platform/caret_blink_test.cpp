/*
 * Checks when an idle caret stops blinking, with the clock passed in as microseconds so that no
 * test has to wait. input tells whether blinking must be switched on again; check gives the time
 * left until the deadline, or nothing once blinking is off.
 */
#include "platform/caret_blink.h"

#include <gtest/gtest.h>

namespace pebblenook::platform {
namespace {

constexpr int64_t kSecond = 1'000'000;

TEST(IdleCaretBlink, StopsAfterTheTimeoutSinceTheLastInputAndStartsAgainOnInput) {
  IdleCaretBlink caret(true, 10);
  EXPECT_TRUE(caret.blinking());
  EXPECT_FALSE(caret.input(0));  // blinking already: nothing to switch
  EXPECT_EQ(caret.check(4 * kSecond), 6 * kSecond);
  EXPECT_FALSE(caret.input(7 * kSecond));  // typing moves the deadline on
  // Input at 7 s plus the timeout of 10 s sets the deadline to 17 s, which leaves 7 s.
  EXPECT_EQ(caret.check(10 * kSecond), 7 * kSecond);
  EXPECT_EQ(caret.check(17 * kSecond), std::nullopt);
  EXPECT_FALSE(caret.blinking());
  EXPECT_TRUE(caret.input(30 * kSecond));
  EXPECT_TRUE(caret.blinking());
  EXPECT_EQ(caret.check(31 * kSecond), 9 * kSecond);
}

TEST(IdleCaretBlink, NeverSwitchesOnWhatTheUserTurnedOff) {
  struct Case {
    bool blinks;
    int timeout_s;
  };
  for (Case c : {Case{false, 10}, Case{true, 0}, Case{false, 0}}) {
    IdleCaretBlink caret(c.blinks, c.timeout_s);
    EXPECT_FALSE(caret.blinking()) << c.blinks << " " << c.timeout_s;
    EXPECT_FALSE(caret.input(kSecond)) << c.blinks << " " << c.timeout_s;
    EXPECT_EQ(caret.check(2 * kSecond), std::nullopt);
  }
}

}  // namespace
}  // namespace pebblenook::platform
