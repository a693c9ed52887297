// A lock in one word, 0 when free. Not re-entrant; for sections of a few instructions.
#pragma once

#include <atomic>
#include <cstdint>

namespace nadrel {

inline bool trySpinLock(uint32_t& word) {
  std::atomic_ref state(word);
  uint32_t expected = 0;
  return state.load(std::memory_order_relaxed) == 0 &&
         state.compare_exchange_strong(expected, 1, std::memory_order_acquire);
}

inline void spinLock(uint32_t& word) {
  while (!trySpinLock(word)) {
  }
}

/// Tells the core that this thread waits in a loop, which leaves more of it to the other thread on the same core.
inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

inline void spinUnlock(uint32_t& word) { std::atomic_ref(word).store(0, std::memory_order_release); }

class [[nodiscard]] SpinGuard {
 public:
  explicit SpinGuard(uint32_t& word) : word_(word) { spinLock(word_); }
  SpinGuard(const SpinGuard&) = delete;
  SpinGuard& operator=(const SpinGuard&) = delete;
  ~SpinGuard() { spinUnlock(word_); }

 private:
  uint32_t& word_;
};

}  // namespace nadrel
