#include "ai/embedder_slot.h"

#include <cstdio>
#include <system_error>
#include <thread>

namespace pebblenook::ai {

using SteadyTime = std::chrono::steady_clock::time_point;

// What the slot and its watchers share; a watcher keeps it alive as long as it runs.
struct EmbedderSlot::Shared {
  Loader loader;
  SlotTiming timing;
  std::mutex slot_mu;  // taken before last_used_mu, never after
  std::unique_ptr<TextEmbedder> model;
  std::mutex last_used_mu;
  std::optional<SteadyTime> last_used;

  void stamp() {
    std::lock_guard lock(last_used_mu);
    last_used = timing.now();
  }

  bool idle() {
    std::lock_guard lock(last_used_mu);
    if (!last_used) return true;
    auto now = timing.now();
    if (*last_used > now) return false;  // a stamp ahead of now is not idle
    return std::chrono::duration_cast<std::chrono::seconds>(now - *last_used) >= kIdleAfter;
  }

  // Runs on its own thread from each load until it finds the slot empty or unloads it. It never
  // waits for the slot: while someone embeds it tries again at the next check.
  static void watch(std::shared_ptr<Shared> self) {
    for (;;) {
      self->timing.sleep(kCheckEvery);
      bool is_idle = self->idle();
      std::unique_lock lock(self->slot_mu, std::try_to_lock);
      if (!lock.owns_lock()) continue;
      if (!self->model) return;
      if (is_idle) {
        self->model.reset();
        return;
      }
    }
  }
};

SlotTiming SlotTiming::system() {
  return SlotTiming{[] { return std::chrono::steady_clock::now(); },
                    [](std::chrono::seconds s) { std::this_thread::sleep_for(s); }};
}

EmbedderSlot::EmbedderSlot(Loader loader, SlotTiming timing) : shared_(std::make_shared<Shared>()) {
  shared_->loader = std::move(loader);
  shared_->timing = std::move(timing);
}

EmbedderSlot::~EmbedderSlot() { unload(); }

Status EmbedderSlot::fill_locked(std::unique_lock<std::mutex>&) {
  shared_->stamp();
  if (shared_->model) return {};
  auto loaded = shared_->loader();
  if (!loaded) return make_error(loaded.error());
  shared_->model = std::move(*loaded);
  try {
    std::thread([shared = shared_] { Shared::watch(shared); }).detach();
  } catch (const std::system_error&) {
    // Without a watcher the model stays loaded until search by meaning is turned off.
    std::fprintf(stderr, "embedding model idle watcher not started\n");
  }
  return {};
}

Status EmbedderSlot::warm_up() {
  std::unique_lock lock(shared_->slot_mu);
  return fill_locked(lock);
}

Result<std::vector<float>> EmbedderSlot::embed(std::string_view text) {
  std::unique_lock lock(shared_->slot_mu);
  if (auto filled = fill_locked(lock); !filled) return Error{filled.error()};
  return shared_->model->embed(text);
}

void EmbedderSlot::unload() {
  std::lock_guard lock(shared_->slot_mu);
  shared_->model.reset();
}

bool EmbedderSlot::loaded() const {
  std::lock_guard lock(shared_->slot_mu);
  return shared_->model != nullptr;
}

}  // namespace pebblenook::ai
