/*
 * Workers share one atomic counter and claim the next index from it, so a slow job holds up only
 * its own thread.
 */
#include "shell/indexed_jobs.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace shell {

void run_indexed_jobs(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& job) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex failure_lock;
  std::exception_ptr failure;
  const auto work = [&] {
    for (std::size_t i = next++; i < count && !failed; i = next++) {
      try {
        job(i);
      } catch (...) {
        const std::lock_guard lock(failure_lock);
        if (!failure) failure = std::current_exception();
        // Set once the exception is stored; the loops test it before each job, while jobs already
        // running go on to their end.
        failed = true;
      }
    }
  };
  std::vector<std::thread> helpers;
  const std::size_t wanted = std::min(threads, count);
  // Starts at 1 because the caller works too: 4 threads for 3 jobs start two helpers.
  for (std::size_t t = 1; t < wanted; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no further thread: the ones started and this one list the rest
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  // Read without the lock, since the joins have ended the other writers.
  if (failure) std::rethrow_exception(failure);
}

}  // namespace shell
