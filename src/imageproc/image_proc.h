// The context of the image operations. Each operation takes (context, destination, source, ...), cuts its rows into
// bands for the context's pool, and returns once all of them have ended; its result never depends on the pool.
//
// Every operation answers NADREL_ERROR_PARAM for a null argument and for a plane without memory. After
// NADREL_ERROR_TIMEOUT from the pool no band is still running, and the destination may be partly written.
#pragma once

#include "image/descriptor/image.h"
#include "runtime/thread/pel.h"

namespace nadrel {

/// Owns nothing, and operations only read it, so several threads may use one context on different images.
struct nad_ImageProc2 {
  nad_Heap2* heap;  ///< For the temporaries of one call.
  nad_Pel* pel;     ///< Operations run on the caller's thread while this is null or not initialised.
};

/// NADREL_ERROR_PARAM for a null heap.
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_ImageProc2(nad_ImageProc2* proc, nad_Heap2* heap);
/// Changes nothing: a pool that was set before stays.
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageProc2_init(nad_ImageProc2* proc);
/// `pool` may be null.
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageProc2_setPel(nad_ImageProc2* proc, nad_Pel* pool);
/// Forgets the pool and keeps the heap.
NAD_EXPORT NAD_NODISCARD nad_Result nad_ImageProc2_recycle(nad_ImageProc2* proc);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_ImageProc2(nad_ImageProc2* proc);

}  // namespace nadrel
