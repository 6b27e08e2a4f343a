#pragma once
// Runs the jobs of a list on a few threads at once: each index once, the caller's thread among
// the workers, back when all have ended.
#include <cstddef>
#include <functional>

namespace shell {

// Calls job(i) for every i in [0, count) on up to `threads` threads (the calling one included),
// each index exactly once, and returns when every call has ended. Where the system refuses a
// further thread the ones there are do the rest. The first exception a job throws is rethrown
// here once all have ended; the indices not yet started then are left out.
void run_indexed_jobs(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& job);

}  // namespace shell
