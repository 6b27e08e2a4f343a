/*
 * Runs posted jobs and the callbacks of watched descriptors in turn on one worker, which sleeps in
 * poll between them. Other threads change jobs_ and stopping_ under mutex_, then write the eventfd
 * to end the poll. watches_ needs no lock, because watch adds its entry through a posted job.
 */
#include "shell/command_thread.h"

#include <cerrno>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/system_error.h"
#include "shell/shell_log.h"

namespace shell {

namespace {

// Runs `work`, false when it throws: one failing job or socket must not end the thread.
bool guarded(const char* what, const std::function<bool()>& work) {
  try {
    return work();
  } catch (const std::exception& error) {
    log_warning(std::string(what) + " failed: " + error.what());
  } catch (...) {
    log_warning(std::string(what) + " failed with an unknown error");
  }
  return false;
}

}  // namespace

CommandThread::CommandThread() : wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (wake_fd_ < 0) {
    throw std::runtime_error("the command thread has no wake-up descriptor: " +
                             platform::system_error_text(platform::last_system_error()));
  }
  // Started only once the descriptor the loop polls exists, so the throw above leaves no thread to
  // join.
  worker_ = std::thread([this] { run(); });
}

CommandThread::~CommandThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  const std::uint64_t one = 1;
  (void)::write(wake_fd_, &one, sizeof(one));
  // Jobs still queued run before the worker ends. The descriptor is closed after the join because
  // the loop polls it until then.
  worker_.join();
  ::close(wake_fd_);
}

void CommandThread::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  const std::uint64_t one = 1;
  (void)::write(wake_fd_, &one, sizeof(one));
}

void CommandThread::watch(int descriptor, std::function<bool()> ready) {
  post([this, descriptor, ready = std::move(ready)]() mutable { watches_.push_back({descriptor, std::move(ready)}); });
}

void CommandThread::run() {
  std::vector<pollfd> waits;
  for (;;) {
    std::deque<std::function<void()>> jobs;
    {
      std::lock_guard lock(mutex_);
      if (stopping_ && jobs_.empty()) return;
      // Taking the whole queue lets jobs run without the lock, so a job may itself call post or
      // watch.
      jobs.swap(jobs_);
    }
    for (auto& job : jobs) {
      guarded("a command job", [&] {
        job();
        return true;
      });
    }
    // A job posted from here on writes the wake-up descriptor, so the poll returns for it.
    waits.assign(1, pollfd{wake_fd_, POLLIN, 0});
    // Entry i of watches_ sits at waits[i + 1], after the wake-up descriptor.
    for (const Watch& watch : watches_) waits.push_back({watch.descriptor, POLLIN, 0});
    if (::poll(waits.data(), waits.size(), -1) < 0) {
      if (errno == EINTR) continue;
      log_warning("the command thread's wait failed: " + platform::system_error_text(platform::last_system_error()));
      continue;
    }
    if (waits[0].revents != 0) {
      // One read resets the counter, so several posts may share a single wake-up.
      std::uint64_t count = 0;
      (void)::read(wake_fd_, &count, sizeof(count));
    }
    // Closes gaps in place: if the second of three watches ends, the third moves to slot 1 and
    // kept is 2. A callback that throws counts as ended.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < watches_.size(); ++i) {
      if (waits[i + 1].revents == 0 || guarded("a command socket", watches_[i].ready)) {
        if (kept != i) watches_[kept] = std::move(watches_[i]);
        ++kept;
      }
    }
    watches_.resize(kept);
  }
}

}  // namespace shell
