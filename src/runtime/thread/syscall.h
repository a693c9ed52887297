#pragma once

#include "runtime/heap/heap.h"

namespace nadrel {

/// The result of a platform call that returns 0 on success.
NAD_NODISCARD constexpr nad_Result systemResult(long returned) {
  return returned == 0 ? NADREL_OK : NADREL_ERROR_SYSTEM;
}

/// The configured processors, at least 1. `env` is not used.
NAD_EXPORT int32_t nad_Syscall_getNumberOfProcessors(const nad_Heap2* env);
/// Restricts the calling thread to the CPUs in `mask` (bit i is CPU i), or NADREL_ERROR_SYSTEM. `env` is not used.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Syscall_setThreadAffinityMask(const nad_Heap2* env, uint32_t mask);

inline constexpr uint32_t kAllCpus = 0xFFFFFFFF;

/// Gives a thread that was pinned as a worker its own mask back; 0 stands for all CPUs. Pinning only places work, so a
/// mask that names no online CPU leaves the thread where it runs.
inline void unpinThread(uint32_t mask) { (void)nad_Syscall_setThreadAffinityMask(nullptr, mask ? mask : kAllCpus); }

}  // namespace nadrel
