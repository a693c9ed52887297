#pragma once

#include <EGL/egl.h>

#include "runtime/heap/heap.h"

namespace nadrel {

struct GlesHandles;

/// A private EGL context for work inside a host that uses EGL itself. Serves one thread at a time. Operations answer
/// NADREL_ERROR_PARAM for a null object and NADREL_ERROR_GENERAL for a failing EGL call.
struct nad_Gles {
  int32_t majorVersion;  ///< Of OpenGL ES, asked for by initPbuffer.
  int32_t minorVersion;
  nad_Heap2* heap;
  GlesHandles* egl;  ///< Null until initPbuffer.
};

/// The null context handle.
NAD_EXPORT const EGLContext nad_Gles_no_context;

NAD_EXPORT uint32_t nad_Gles_getBufferSize();
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_Gles(nad_Gles* gles, nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_Gles(nad_Gles* gles);

/// Sets the version to 3.0.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Gles_resetParams(nad_Gles* gles);

/// Makes a context that shares objects with `shareContext`, and an RGBA pbuffer unless a side is 0. Nothing is made
/// current. Replaces what the object held; after a failure it holds nothing.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Gles_initPbuffer(nad_Gles* gles, int32_t width, int32_t height,
                                                         EGLContext shareContext);

/// Restores a saved state and destroys what initPbuffer made. After a failure it may be called again.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Gles_recycle(nad_Gles* gles);

// These three answer NADREL_ERROR_STATE before initPbuffer, and belong on one thread.

/// Remembers the thread's current display, surfaces and context, in place of any remembered before.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Gles_saveCurrent(nad_Gles* gles);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Gles_makeCurrent(nad_Gles* gles);
/// Makes the remembered state current again and forgets it. Does nothing if there is none.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Gles_restoreCurrent(nad_Gles* gles);

/// The private context, or null.
NAD_EXPORT EGLContext nad_Gles_getContext(const nad_Gles* gles);
/// The calling thread's context, whoever made it.
NAD_EXPORT EGLContext nad_Gles_getCurrentContext();

/// Runs `work`, which returns a nad_Result, with the private context current. The caller gets its own EGL state back
/// whatever happens.
template <typename Work>
NAD_NODISCARD nad_Result inPrivateContext(nad_Gles& gles, Work work) {
  NAD_TRY(nad_Gles_saveCurrent(&gles));
  nad_Result result = nad_Gles_makeCurrent(&gles);
  if (result == NADREL_OK) result = work();
  return result | nad_Gles_restoreCurrent(&gles);
}

}  // namespace nadrel
