#include "platform/shared_mutex.h"

#include <windows.h>

namespace platform {
namespace {

static_assert(sizeof(SRWLOCK) == sizeof(void*));

// SRWLOCK_INIT is all zero bits, the state a default-constructed SharedMutex starts in.
PSRWLOCK srw(void*& state) { return reinterpret_cast<PSRWLOCK>(&state); }

}  // namespace

void SharedMutex::lock() { ::AcquireSRWLockExclusive(srw(state_)); }
bool SharedMutex::try_lock() { return ::TryAcquireSRWLockExclusive(srw(state_)) != 0; }
void SharedMutex::unlock() { ::ReleaseSRWLockExclusive(srw(state_)); }
void SharedMutex::lock_shared() { ::AcquireSRWLockShared(srw(state_)); }
bool SharedMutex::try_lock_shared() { return ::TryAcquireSRWLockShared(srw(state_)) != 0; }
void SharedMutex::unlock_shared() { ::ReleaseSRWLockShared(srw(state_)); }

}  // namespace platform
