// The worker entries of the detector's pool kernels, exported under their own names. Each is the worker of a kernel
// template: it claims indices until the end, pins its thread to the pool's mask once, runs the kernel's item for each
// index and returns the OR of their results.
#pragma once

#include "runtime/thread/parallel.h"

namespace nadrel {

#define NAD_MVDETECT_WORKER(Name)                                                                                   \
  NAD_EXPORT NAD_NODISCARD nad_Result Name(const nad_PelWorkItem* item, void* argument, int32_t* next, int32_t end, \
                                           uint32_t mask, int32_t* pinned)

NAD_MVDETECT_WORKER(nad_MvecDetectMulti2_Shrink_rowsWorker);
NAD_MVDETECT_WORKER(nad_MvecDetectMulti2_pinWorkersWorker);
NAD_MVDETECT_WORKER(nad_MvecDetectMulti2_featImageInitWorker);
NAD_MVDETECT_WORKER(nad_MvecDetectMulti2_featImageCalcWorker);
NAD_MVDETECT_WORKER(nad_MvecDetectMulti2_featPntSelectWorker);
NAD_MVDETECT_WORKER(nad_MvecDetectMulti2_Individual_layerWorker);
NAD_MVDETECT_WORKER(nad_MvecDetectMulti2_Individual_matchListWorker);
NAD_MVDETECT_WORKER(nad_MvecDetectMulti2_setBaseImageWorker);
NAD_MVDETECT_WORKER(nad_MvecDetectMulti2_prepareMatchingWorker);
NAD_MVDETECT_WORKER(nad_MvecDetectMulti2_featPntMatchingWorker);

/// Defines the worker entry `Name` as that of `Kernel`, an IndexedKernel or a SingleKernel.
#define NAD_DEFINE_MVDETECT_WORKER(Name, Kernel) \
  NAD_MVDETECT_WORKER(Name) { return Kernel::worker(item, argument, next, end, mask, pinned); }

/// The descriptor of `Kernel` with its exported worker entry.
template <typename Kernel, PelWorkerEntry kWorker>
inline constexpr nad_PelTaskDescriptor kNamedKernel{kWorker, Kernel::kDescriptor.serial, Kernel::kDescriptor.kind};

}  // namespace nadrel
