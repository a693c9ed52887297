// Turns a body into a pool kernel. parallelFor serves nearly everywhere; the templates below it are for kernels whose
// entries or descriptors have names of their own.
#pragma once

#include <atomic>

#include "runtime/thread/pel.h"
#include "runtime/thread/syscall.h"

namespace nadrel {

/// Calls a body that returns either a nad_Result or nothing.
template <typename Body, typename... Arguments>
NAD_NODISCARD nad_Result resultOf(Body&& body, Arguments... arguments) {
  if constexpr (std::is_void_v<std::invoke_result_t<Body, Arguments...>>) {
    body(arguments...);
    return NADREL_OK;
  } else {
    return body(arguments...);
  }
}

/// The duty of every worker entry: claims indices below `end`, pins the thread to `mask` before the first one, and
/// returns the OR of body(index).
template <typename Body>
NAD_NODISCARD nad_Result runClaimedIndices(int32_t* next, int32_t end, uint32_t mask, int32_t* pinned, Body body) {
  nad_Result status = NADREL_OK;
  for (int32_t index; (index = std::atomic_ref(*next).fetch_add(1, std::memory_order_relaxed)) < end;) {
    if (!*pinned) *pinned = mask == 0 || nad_Syscall_setThreadAffinityMask(nullptr, mask) == NADREL_OK;
    status |= resultOf(body, index);
  }
  return status;
}

/// The entries and descriptor of `Item`, a function (Arguments*, int32_t index, const nad_PelWorkItem*) that returns a
/// nad_Result or nothing.
template <typename Arguments, auto Item>
struct IndexedKernel {
  NAD_NODISCARD static nad_Result serial(void* argument, int32_t index, const nad_PelWorkItem* item) {
    return resultOf(Item, static_cast<Arguments*>(argument), index, item);
  }

  NAD_NODISCARD static nad_Result worker(const nad_PelWorkItem* item, void* argument, int32_t* next, int32_t end,
                                         uint32_t mask, int32_t* pinned) {
    return runClaimedIndices(next, end, mask, pinned, [&](int32_t index) { return serial(argument, index, item); });
  }

  static constexpr nad_PelTaskDescriptor kDescriptor{worker, {.indexed = serial}, NADREL_PEL_TASK_INDEXED};
};

/// The same for `Task`, a function (Arguments*, const nad_PelWorkItem*) that is called once.
template <typename Arguments, auto Task>
struct SingleKernel {
  NAD_NODISCARD static nad_Result serial(void* argument, const nad_PelWorkItem* item) {
    return resultOf(Task, static_cast<Arguments*>(argument), item);
  }

  NAD_NODISCARD static nad_Result worker(const nad_PelWorkItem* item, void* argument, int32_t* next, int32_t end,
                                         uint32_t mask, int32_t* pinned) {
    return runClaimedIndices(next, end, mask, pinned, [&](int32_t) { return serial(argument, item); });
  }

  static constexpr nad_PelTaskDescriptor kDescriptor{worker, {.single = serial}, NADREL_PEL_TASK_SINGLE};
};

/// The type of a worker entry, to declare one that is exported under a name of its own.
using PelWorkerFunction = std::remove_pointer_t<PelWorkerEntry>;

/// Defines `name` as the worker entry of `Kernel...`, an IndexedKernel or a SingleKernel.
#define NAD_KERNEL_WORKER(name, ...)                                                                      \
  nad_Result name(const nad_PelWorkItem* item, void* argument, int32_t* next, int32_t end, uint32_t mask, \
                  int32_t* pinned) {                                                                      \
    return __VA_ARGS__::worker(item, argument, next, end, mask, pinned);                                  \
  }

template <typename Body>
NAD_NODISCARD nad_Result callWithIndex(Body* body, int32_t index, const nad_PelWorkItem*) {
  return resultOf(*body, index);
}

/// Runs body(index) over [0, count) and returns the OR of its results once every call has ended. Without a running
/// pool the indices run on this thread, in order.
template <typename Body>
[[nodiscard]] nad_Result parallelFor(nad_Pel* pool, int32_t count, Body body) {
  if (count <= 0) return NADREL_OK;
  return nad_Pel_execute(runningPoolOrNull(pool), &IndexedKernel<Body, callWithIndex<Body>>::kDescriptor, &body, count);
}

/// A half-open range of rows or items.
struct Band {
  int32_t begin;
  int32_t end;
};

/// Part `index` of `total` items cut evenly into `count` parts.
constexpr Band bandOf(int32_t total, int32_t index, int32_t count) {
  return {static_cast<int32_t>(int64_t{total} * index / count),
          static_cast<int32_t>(int64_t{total} * (index + 1) / count)};
}

}  // namespace nadrel
