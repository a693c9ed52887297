#pragma once

#include <pthread.h>

#include "runtime/heap/heap.h"

namespace nadrel {

enum LockType : int32_t {
  kLockMutex = 0,  ///< Recursive.
  kLockSpin = 1,   ///< Not re-entrant; takes no heap memory.
};

/// A mutex or a spin lock. Operations answer NADREL_ERROR_STATE before init and NADREL_ERROR_SYSTEM when the platform
/// fails. init, recycle and destruct must not race with anything else.
struct nad_Lock {
  nad_Heap2* heap;
  union {
    pthread_mutex_t* mutex;
    uint32_t spinWord;
  };
  nad_Result (*tryLock)(nad_Lock*, uint32_t* acquired);
  nad_Result (*lock)(nad_Lock*);
  nad_Result (*unlock)(nad_Lock*);
  nad_Result (*destroy)(nad_Lock*);
};

NAD_EXPORT uint32_t nad_Lock_getBufferSize(int32_t type);
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_Lock(nad_Lock* lock, nad_Heap2* heap);
/// `type` is a LockType. May be called again.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Lock_init(nad_Lock* lock, int32_t type);
/// Sets `acquired` to 1 or 0; a busy lock is no failure.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Lock_tryLock(nad_Lock* lock, uint32_t* acquired);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Lock_lock(nad_Lock* lock);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Lock_unlock(nad_Lock* lock);
/// Gives a mutex back, leaving the lock as constructed. A spin lock holds nothing and stays usable.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Lock_recycle(nad_Lock* lock);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_Lock(nad_Lock* lock);

/// Holds a lock for a scope: `const LockGuard guard(lock); NAD_TRY(guard.result());`.
class [[nodiscard]] LockGuard {
 public:
  explicit LockGuard(nad_Lock& lock) : lock_(lock), result_(nad_Lock_lock(&lock)) {}
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;
  ~LockGuard() {
    // A held lock unlocks but for a platform fault, which a destructor has nobody to tell.
    if (result_ == NADREL_OK) (void)nad_Lock_unlock(&lock_);
  }

  /// NADREL_OK while the lock is held.
  NAD_NODISCARD nad_Result result() const { return result_; }

  /// Runs `action` with the lock released and returns its result OR that of taking the lock again.
  template <typename Action>
  NAD_NODISCARD nad_Result whileUnlocked(Action action) {
    NAD_TRY(nad_Lock_unlock(&lock_));
    const nad_Result outcome = action();
    result_ = nad_Lock_lock(&lock_);
    return outcome | result_;
  }

 private:
  nad_Lock& lock_;
  nad_Result result_;
};

}  // namespace nadrel
