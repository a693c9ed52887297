/*
 * Asks the system for its processor count and restricts the calling thread to a set of CPUs.
 */
#include "runtime/thread/syscall.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace nadrel {

int32_t nad_Syscall_getNumberOfProcessors(const nad_Heap2*) {
  // sysconf() returns -1 when it cannot tell, which the lower bound turns into 1.
  return static_cast<int32_t>(std::max(sysconf(_SC_NPROCESSORS_CONF), 1L));
}

nad_Result nad_Syscall_setThreadAffinityMask(const nad_Heap2*, uint32_t mask) {
  constexpr long kCallingThread = 0;
  const unsigned long cpuSet = mask;
  return systemResult(syscall(SYS_sched_setaffinity, kCallingThread, sizeof cpuSet, &cpuSet));
}

NAD_EXPORT_ALIAS(nad_com_Syscall_getNumberOfProcessors, nad_Syscall_getNumberOfProcessors);
NAD_EXPORT_ALIAS(nad_com_Syscall_setThreadAffinityMask, nad_Syscall_setThreadAffinityMask);

}  // namespace nadrel
