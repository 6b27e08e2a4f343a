#pragma once
// One worker thread that runs the bridge's commands one at a time, in delivery order, so that a
// slow command never blocks the window's main loop. Besides posted jobs it serves watched
// descriptors (the command sockets of the page channel): its wait is one poll over a wake-up
// descriptor and them, so a call read from a socket runs on this thread with no further hop.
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace shell {

class CommandThread {
 public:
  CommandThread();
  ~CommandThread();
  CommandThread(const CommandThread&) = delete;
  CommandThread& operator=(const CommandThread&) = delete;

  void post(std::function<void()> job);

  // Calls `ready` on this thread whenever `descriptor` is readable or hung up, until it answers
  // false; the caller keeps the descriptor open until then. Callable from any thread.
  void watch(int descriptor, std::function<bool()> ready);

 private:
  struct Watch {
    int descriptor;
    std::function<bool()> ready;
  };
  void run();

  int wake_fd_ = -1;
  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<Watch> watches_;  // this thread's own
  std::thread worker_;
};

}  // namespace shell
