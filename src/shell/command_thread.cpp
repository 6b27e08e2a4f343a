#include "shell/command_thread.h"

#include <exception>
#include <string>

#include "shell/shell_log.h"

namespace shell {

CommandThread::CommandThread() : worker_([this] { run(); }) {}

CommandThread::~CommandThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  worker_.join();
}

void CommandThread::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void CommandThread::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    try {
      job();
    } catch (const std::exception& error) {
      log_warning(std::string("a command job failed: ") + error.what());
    } catch (...) {
      log_warning("a command job failed with an unknown error");
    }
  }
}

}  // namespace shell
