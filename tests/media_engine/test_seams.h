#pragma once
// Replacements for the engine's clock, budget source and thread launcher in tests.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "media_engine/mmap_cache.h"

// A clock that moves only when told to.
class ManualClock {
 public:
  media_engine::MonotonicTime now() const { return media_engine::MonotonicTime(std::chrono::seconds(seconds_.load())); }
  void advance() { seconds_.fetch_add(1); }

 private:
  std::atomic<std::int64_t> seconds_{1};
};

// Keeps every launched task until the test runs it; can refuse to launch, like a system
// without threads to spare.
class ManualLauncher {
 public:
  std::function<bool(std::function<void()>)> launcher() {
    return [this](std::function<void()> task) {
      if (refuse) return false;
      tasks.push_back(std::move(task));
      return true;
    };
  }

  // Runs the queued tasks, including those they launch, in launch order; answers how many ran.
  std::size_t run_all() {
    std::size_t ran = 0;
    while (ran < tasks.size()) {
      auto task = std::move(tasks[ran]);
      task();
      ++ran;
    }
    tasks.clear();
    return ran;
  }

  std::vector<std::function<void()>> tasks;
  bool refuse = false;
};

// Real detached threads that the test can wait for before it ends.
class TrackedLauncher {
 public:
  std::function<bool(std::function<void()>)> launcher() {
    return [this](std::function<void()> task) {
      {
        std::lock_guard lock(mutex_);
        ++running_;
        ++launched_;
      }
      std::thread([this, task = std::move(task)] {
        task();
        std::lock_guard lock(mutex_);
        if (--running_ == 0) idle_.notify_all();
      }).detach();
      return true;
    };
  }

  void wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return running_ == 0; });
  }

  std::size_t launched() {
    std::lock_guard lock(mutex_);
    return launched_;
  }

  ~TrackedLauncher() { wait_idle(); }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
  std::size_t launched_ = 0;
};
