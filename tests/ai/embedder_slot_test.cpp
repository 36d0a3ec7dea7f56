// The model slot: loaded at the first use, shared, unloaded by its watcher after 300 idle seconds
// and never while someone embeds. Time is driven by hand.
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "ai/embedder_slot.h"

namespace pebblenook::ai {
namespace {

using namespace std::chrono_literals;

// The watcher's clock and sleep: a sleep lasts until the test ticks. Shared with the watchers,
// which may outlive the test asleep.
class ManualTime : public std::enable_shared_from_this<ManualTime> {
 public:
  SlotTiming timing() {
    auto self = shared_from_this();
    return SlotTiming{[self] {
                        std::lock_guard l(self->mu_);
                        return self->now_;
                      },
                      [self](std::chrono::seconds) {
                        auto& mu_ = self->mu_;
                        auto& cv_ = self->cv_;
                        auto& generation_ = self->generation_;
                        auto& sleepers_ = self->sleepers_;
                        std::unique_lock l(mu_);
                        uint64_t generation = generation_;
                        ++sleepers_;
                        ++self->asleep_since_tick_;
                        cv_.notify_all();
                        cv_.wait(l, [&] { return generation_ != generation; });
                        --sleepers_;
                      }};
  }
  void advance(std::chrono::seconds s) {
    std::lock_guard l(mu_);
    now_ += s;
  }
  // Waits for n watchers to have gone to sleep since the last tick (true), or gives up after 10 s
  // (false). A watcher woken by a tick counts only once it has done its check and slept again.
  bool wait_sleepers(int n) {
    std::unique_lock l(mu_);
    return cv_.wait_for(l, 10s, [&] { return sleepers_ == n && asleep_since_tick_ == n; });
  }
  // Wakes every sleeping watcher.
  void tick() {
    std::lock_guard l(mu_);
    ++generation_;
    asleep_since_tick_ = 0;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::chrono::steady_clock::time_point now_{};
  uint64_t generation_ = 0;
  int sleepers_ = 0;
  int asleep_since_tick_ = 0;
};

// Answers the text's length as a one-element vector; can be held inside embed.
class FakeModel : public TextEmbedder {
 public:
  explicit FakeModel(std::atomic<int>* held) : held_(held) {}
  Result<std::vector<float>> embed(std::string_view text) override {
    if (held_ && held_->load() == 1) held_->store(2);  // inside, holding the slot
    while (held_ && held_->load() == 2) std::this_thread::sleep_for(1ms);
    return std::vector<float>{static_cast<float>(text.size())};
  }

 private:
  std::atomic<int>* held_;
};

template <typename F>
bool eventually(F f) {
  for (int i = 0; i < 5000; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

TEST(EmbedderSlot, LoadsOnceAndUnloadsAfter300IdleSeconds) {
  auto shared_time = std::make_shared<ManualTime>();
  ManualTime& time = *shared_time;
  int loads = 0;
  EmbedderSlot slot(
      [&]() -> Result<std::unique_ptr<TextEmbedder>> {
        ++loads;
        return std::unique_ptr<TextEmbedder>(new FakeModel(nullptr));
      },
      time.timing());
  EXPECT_FALSE(slot.loaded());
  ASSERT_TRUE(slot.embed("abc"));
  ASSERT_TRUE(slot.embed("abcd"));
  EXPECT_EQ(loads, 1);
  ASSERT_TRUE(time.wait_sleepers(1));

  time.advance(299s);
  time.tick();
  ASSERT_TRUE(time.wait_sleepers(1));  // looked, not idle yet, asleep again
  EXPECT_TRUE(slot.loaded());

  time.advance(1s);
  time.tick();
  EXPECT_TRUE(eventually([&] { return !slot.loaded(); }));
  EXPECT_EQ(*slot.embed("ab"), std::vector<float>{2});  // loads anew
  EXPECT_EQ(loads, 2);
}

TEST(EmbedderSlot, AnUnloadWhileEmbeddingWaitsForTheNextCheck) {
  auto shared_time = std::make_shared<ManualTime>();
  ManualTime& time = *shared_time;
  std::atomic<int> held{0};
  EmbedderSlot slot(
      [&]() -> Result<std::unique_ptr<TextEmbedder>> { return std::unique_ptr<TextEmbedder>(new FakeModel(&held)); },
      time.timing());
  ASSERT_TRUE(slot.warm_up());
  ASSERT_TRUE(time.wait_sleepers(1));
  held = 1;
  std::thread embedding([&] { (void)slot.embed("x"); });
  ASSERT_TRUE(eventually([&] { return held.load() == 2; }));  // the embedding holds the slot now
  time.advance(400s);
  time.tick();
  ASSERT_TRUE(time.wait_sleepers(1));  // could not take the slot: sleeps again
  held = 0;
  embedding.join();
  EXPECT_TRUE(slot.loaded());
  time.advance(400s);
  time.tick();
  EXPECT_TRUE(eventually([&] { return !slot.loaded(); }));
}

TEST(EmbedderSlot, ALoadFailureLeavesTheSlotEmptyAndTheNextUseTriesAgain) {
  int calls = 0;
  EmbedderSlot slot([&]() -> Result<std::unique_ptr<TextEmbedder>> {
    if (++calls == 1) return make_error("File at `x` does not exist");
    return std::unique_ptr<TextEmbedder>(new FakeModel(nullptr));
  });
  auto first = slot.embed("a");
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), "File at `x` does not exist");
  EXPECT_FALSE(slot.loaded());
  EXPECT_TRUE(slot.embed("a"));
  slot.unload();
  EXPECT_FALSE(slot.loaded());
}

}  // namespace
}  // namespace pebblenook::ai
