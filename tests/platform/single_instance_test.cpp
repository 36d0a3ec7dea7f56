/*
 * Two holders in one process compete for the lock of a folder: the second is refused, its knock
 * reaches the first, and the lock is free once the holder is destroyed.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <future>

#include "platform/single_instance.h"
#include "support/temp_dir.h"

namespace pebblenook::platform {
namespace {

TEST(SingleInstance, ASecondHolderIsRefusedAndItsKnockReachesTheFirst) {
  testing::TempDir dir;
  std::string folder = (dir / "config").string();
  SingleInstance first;
  ASSERT_TRUE(first.acquire(folder));
  int knocks = 0;
  first.listen([&] { ++knocks; });

  SingleInstance second;
  EXPECT_FALSE(second.acquire(folder));
  auto answered = std::async(std::launch::async, [&] { return SingleInstance::notify_running(folder); });
  // The knock waits on another thread while this one turns the main context for the listener.
  // FALSE keeps each turn from blocking, so the loop notices when the answer is ready.
  while (answered.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    g_main_context_iteration(nullptr, FALSE);
  EXPECT_TRUE(answered.get());
  EXPECT_EQ(knocks, 1);
}

TEST(SingleInstance, TheLockIsFreeAgainOnceTheHolderIsGone) {
  testing::TempDir dir;
  std::string folder = dir.str();
  {
    SingleInstance first;
    ASSERT_TRUE(first.acquire(folder));
  }
  SingleInstance next;
  EXPECT_TRUE(next.acquire(folder));
}

}  // namespace
}  // namespace pebblenook::platform
