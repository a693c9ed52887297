#include "host/held_clock.h"

#include <atomic>
#include <cstdint>
#include <mutex>

#include "runtime/heap/env.h"

extern "C" uint64_t __real_nad_Env_getTick(const nadrel::nad_Env* env);

namespace nadrel {
namespace {

std::mutex holdLock;
int holders = 0;                    ///< Guarded by holdLock.
std::atomic<uint64_t> heldReading;  ///< Nonzero while the clock is held.

}  // namespace

HeldClock::HeldClock() {
  const std::scoped_lock lock(holdLock);
  if (holders++ == 0) heldReading = __real_nad_Env_getTick(nullptr);
}

HeldClock::~HeldClock() {
  const std::scoped_lock lock(holdLock);
  if (--holders == 0) heldReading = 0;
}

}  // namespace nadrel

// The linker routes every call of nad_Env_getTick through here (--wrap), so the library needs no test hook.
extern "C" uint64_t __wrap_nad_Env_getTick(const nadrel::nad_Env* env) {
  const uint64_t held = nadrel::heldReading.load();
  return held != 0 ? held : __real_nad_Env_getTick(env);
}
