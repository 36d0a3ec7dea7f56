#include "app/commands/task_pool.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>

#include "core/threads.h"

namespace pebblenook {

namespace {

class TaskPool {
 public:
  void submit(std::function<void()> task) {
    bool grow = false;
    {
      std::lock_guard lock(mu_);
      queue_.push_back(std::move(task));
      // Every queued task needs an idle worker of its own, or it would wait behind running ones.
      if (queue_.size() > idle_) {
        grow = true;
        ++idle_;  // counted as idle from now on, so concurrent submits do not over-grow
      }
    }
    if (grow)
      spawn_thread([this] { work(); });
    else
      ready_.notify_one();
  }

 private:
  void work() {
    std::unique_lock lock(mu_);
    for (;;) {
      ready_.wait(lock, [this] { return !queue_.empty(); });
      auto task = std::move(queue_.front());
      queue_.pop_front();
      --idle_;
      lock.unlock();
      try {
        task();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "command task failed: %s\n", e.what());
      }
      lock.lock();
      ++idle_;
    }
  }

  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  size_t idle_ = 0;
};

// One worker and a queue: what is handed in first runs first, and never two at once.
class OrderedWorker {
 public:
  OrderedWorker() {
    spawn_thread([this] { work(); });
  }

  void submit(std::function<void()> task) {
    {
      std::lock_guard lock(mu_);
      queue_.push_back(std::move(task));
    }
    ready_.notify_one();
  }

 private:
  void work() {
    std::unique_lock lock(mu_);
    for (;;) {
      ready_.wait(lock, [this] { return !queue_.empty(); });
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      try {
        task();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "command task failed: %s\n", e.what());
      }
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
};

TaskPool& pool() {
  // Never destroyed: detached workers may still run while static objects are torn down at exit.
  static TaskPool* p = new TaskPool;
  return *p;
}

}  // namespace

void run_task(std::function<void()> task) { pool().submit(std::move(task)); }

void run_in_order(std::function<void()> task) {
  static OrderedWorker* worker = new OrderedWorker;  // never destroyed, as the pool
  worker->submit(std::move(task));
}

}  // namespace pebblenook
