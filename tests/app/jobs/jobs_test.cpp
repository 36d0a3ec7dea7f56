// The job runner: one run at a time, and a start during a run makes exactly one more run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/test_app.h"

namespace pebblenook {
namespace {

using namespace std::chrono_literals;

template <typename F>
bool eventually(F f) {
  for (int i = 0; i < 2500; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(4ms);
  }
  return false;
}

TEST(Jobs, AStartDuringARunMakesExactlyOneMoreRun) {
  testing::TestApp t;
  std::atomic<int> runs{0};
  std::atomic<bool> release{false};
  t.jobs.install(JobId::Colors, [&](App&) {
    ++runs;
    while (!release.load()) std::this_thread::sleep_for(1ms);
  });
  t.jobs.start(t.app, JobId::Colors);
  ASSERT_TRUE(eventually([&] { return runs == 1; }));
  for (int i = 0; i < 3; ++i) t.jobs.start(t.app, JobId::Colors);  // three starts, one more run
  EXPECT_TRUE(t.jobs.running(JobId::Colors));
  release = true;
  t.jobs.wait_idle();
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(t.jobs.running(JobId::Colors));

  t.jobs.start(t.app, JobId::Colors);  // idle again: a plain run
  t.jobs.wait_idle();
  EXPECT_EQ(runs, 3);
}

TEST(Jobs, AJobWithoutABodyDoesNothing) {
  testing::TestApp t;
  t.jobs.start(t.app, JobId::Caption);
  EXPECT_FALSE(t.jobs.running(JobId::Caption));
}

}  // namespace
}  // namespace pebblenook
