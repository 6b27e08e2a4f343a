#pragma once
// The reader-writer lock of the engine's tables, usable with std::shared_lock and
// std::unique_lock. On Windows it is a slim reader-writer lock (win32/shared_mutex.cpp): mingw's
// std::shared_mutex sits on winpthreads' rwlock, which can deadlock under contention. Elsewhere it
// is std::shared_mutex.
#include <shared_mutex>  // std::shared_lock

#if defined(_WIN32)
namespace platform {

class SharedMutex {
 public:
  SharedMutex() = default;
  SharedMutex(const SharedMutex&) = delete;
  SharedMutex& operator=(const SharedMutex&) = delete;

  void lock();
  bool try_lock();
  void unlock();
  void lock_shared();
  bool try_lock_shared();
  void unlock_shared();

 private:
  void* state_ = nullptr;  // an SRWLOCK: one pointer-sized word, zero when unlocked
};

}  // namespace platform
#else
namespace platform {
using SharedMutex = std::shared_mutex;
}  // namespace platform
#endif
