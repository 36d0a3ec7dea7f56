#include "app/app_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pebblenook {
namespace {

// Polls until the lock has n waiters; false after a generous bound.
bool until_waiting(AppState& state, int n) {
  for (int i = 0; i < 20000; ++i) {
    if (state.waiting() == n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(AppStateLock, TheWindowGoesBeforeBackgroundWorkThatCameFirst) {
  AppState state{Library{}};
  std::mutex mu;
  std::vector<std::string> order;
  auto note = [&](const char* who) {
    std::lock_guard guard(mu);
    order.push_back(who);
  };
  auto held = std::make_unique<AppState::Locked>(state.lock());  // a save writing its file
  std::thread first([&] {
    auto locked = state.lock();
    note("background that came first");
  });
  ASSERT_TRUE(until_waiting(state, 1));
  std::thread window([&] {
    AppState::ServingWindow serving;
    auto locked = state.lock();
    note("window");
  });
  ASSERT_TRUE(until_waiting(state, 2));
  std::thread later([&] {
    auto locked = state.lock();
    note("background that came later");
  });
  ASSERT_TRUE(until_waiting(state, 3));
  held.reset();
  first.join();
  window.join();
  later.join();
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0], "window");
}

TEST(AppStateLock, AQueuedWindowCommandHoldsBackgroundWorkUpOnlyForAWhile) {
  // A window command that waits for background work must not wait for good: the background holder
  // takes its turn although the commands queued behind it have not started.
  AppState state{Library{}};
  state.window_command_queued();
  std::promise<void> taken;
  std::thread background([&] {
    auto locked = state.lock();
    taken.set_value();
  });
  EXPECT_EQ(taken.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  background.join();
  state.window_command_started();
}

TEST(AppStateLock, ReleaseRollsBackWhatTheHolderLeftOpenAndAMovedLockReleasesOnce) {
  auto db = Db::open(":memory:");
  ASSERT_TRUE(db);
  Library library;
  library.db = std::move(*db);
  AppState state{std::move(library)};
  {
    auto locked = state.lock();
    ASSERT_TRUE(locked->db.exec("CREATE TABLE t (x); BEGIN; INSERT INTO t VALUES (1)"));
    AppState::Locked moved = std::move(locked);
    EXPECT_TRUE(moved->db.in_transaction());
  }
  auto again = state.lock();  // taken: the moved-from lock released nothing twice, the move once
  EXPECT_FALSE(again->db.in_transaction());
  EXPECT_EQ(*again->db.query_int("SELECT count(*) FROM t"), 0);
}

}  // namespace
}  // namespace pebblenook
