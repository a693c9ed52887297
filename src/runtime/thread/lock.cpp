#include "runtime/thread/lock.h"

#include <cerrno>

#include "runtime/heap/heap_array.h"
#include "runtime/object.h"
#include "runtime/thread/spin_lock.h"
#include "runtime/thread/syscall.h"

namespace nadrel {
namespace {

/// The size of Android's mutex. Buffer sizes are reported alike on every platform.
constexpr uint32_t kMutexBufferSize = 40;

NAD_NODISCARD nad_Result tryLockMutex(nad_Lock* lock, uint32_t* acquired) {
  const int error = pthread_mutex_trylock(lock->mutex);
  *acquired = error == 0;
  return error == EBUSY ? NADREL_OK : systemResult(error);
}

/// Tries this often before it sleeps. A holder of a contended lock mostly leaves it within a few microseconds, and
/// handing a lock to a sleeper takes a wake-up call, and on a busy machine a wait for a processor.
constexpr int kLockAttemptsBeforeSleep = 100;

NAD_NODISCARD nad_Result lockMutex(nad_Lock* lock) {
  for (int attempt = 0; attempt < kLockAttemptsBeforeSleep; ++attempt) {
    const int error = pthread_mutex_trylock(lock->mutex);
    if (error != EBUSY) return systemResult(error);
    cpuRelax();
  }
  return systemResult(pthread_mutex_lock(lock->mutex));
}

NAD_NODISCARD nad_Result unlockMutex(nad_Lock* lock) { return systemResult(pthread_mutex_unlock(lock->mutex)); }

NAD_NODISCARD nad_Result destroyMutex(nad_Lock* lock) {
  if (lock->mutex) NAD_TRY(systemResult(pthread_mutex_destroy(lock->mutex)));
  release(lock->heap, lock->mutex);
  return NADREL_OK;
}

NAD_NODISCARD nad_Result initMutex(nad_Lock& lock) {
  HeapArray<pthread_mutex_t> mutex(lock.heap, 1);
  if (!mutex) return NADREL_ERROR_MALLOC;

  pthread_mutexattr_t attributes;
  NAD_TRY(systemResult(pthread_mutexattr_init(&attributes)));
  const ScopeGuard destroyAttributes([&] { pthread_mutexattr_destroy(&attributes); });
  NAD_TRY(systemResult(pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE)));
  NAD_TRY(systemResult(pthread_mutex_init(mutex.data(), &attributes)));

  lock = {lock.heap, {mutex.detach()}, tryLockMutex, lockMutex, unlockMutex, destroyMutex};
  return NADREL_OK;
}

NAD_NODISCARD nad_Result initSpinLock(nad_Lock& lock) {
  lock.spinWord = 0;
  lock.tryLock = [](nad_Lock* self, uint32_t* acquired) {
    *acquired = trySpinLock(self->spinWord);
    return NADREL_OK;
  };
  lock.lock = [](nad_Lock* self) {
    spinLock(self->spinWord);
    return NADREL_OK;
  };
  lock.unlock = [](nad_Lock* self) {
    spinUnlock(self->spinWord);
    return NADREL_OK;
  };
  return NADREL_OK;
}

}  // namespace

uint32_t nad_Lock_getBufferSize(int32_t type) {
  if (type == kLockMutex) return kMutexBufferSize;
  return type == kLockSpin ? 0 : kInvalidBufferSize;
}

nad_Result nad_construct_Lock(nad_Lock* lock, nad_Heap2* heap) { return constructOnHeap(lock, heap); }

nad_Result nad_Lock_init(nad_Lock* lock, int32_t type) {
  NAD_TRY(nad_Lock_recycle(lock));
  if (type == kLockMutex) return initMutex(*lock);
  return type == kLockSpin ? initSpinLock(*lock) : NADREL_ERROR_UNSUPPORTED;
}

nad_Result nad_Lock_tryLock(nad_Lock* lock, uint32_t* acquired) {
  return acquired ? callSlot(lock, &nad_Lock::tryLock, acquired) : NADREL_ERROR_PARAM;
}

nad_Result nad_Lock_lock(nad_Lock* lock) { return callSlot(lock, &nad_Lock::lock); }

nad_Result nad_Lock_unlock(nad_Lock* lock) { return callSlot(lock, &nad_Lock::unlock); }

nad_Result nad_Lock_recycle(nad_Lock* lock) {
  if (!lock) return NADREL_ERROR_PARAM;
  // A spin lock holds nothing to give back, and stays usable.
  if (!lock->destroy) return NADREL_OK;
  NAD_TRY(lock->destroy(lock));
  return nad_construct_Lock(lock, lock->heap);
}

nad_Result nad_destruct_Lock(nad_Lock* lock) { return recycleAndClear(lock, nad_Lock_recycle); }

}  // namespace nadrel
