/*
 * Manages a private EGL display, surface and context, kept together with the thread state they
 * displace in one GlesHandles block on the object's heap. nad_Gles_initPbuffer fills the block and
 * recycles it if a step fails; nad_Gles_recycle restores the saved state, destroys the handles and
 * frees the block. In between, a caller saves, makes current and restores, in that order and on
 * one thread, because EGL's current context belongs to a thread. A non-null `egl` pointer is what
 * marks the object as initialised.
 */
#include "gpu/gles_context.h"

#include "gpu/egl_calls.h"
#include "runtime/heap/heap_array.h"
#include "runtime/object.h"

namespace nadrel {

// The block starts zeroed, so a null handle means "not created", which destroyHandles relies on
// after a partial set-up.
struct GlesHandles {
  EGLDisplay display;  ///< Set once it is initialised.
  EGLSurface surface;
  EGLContext context;
  // Needed because a thread without a context saves only null handles, which would otherwise look
  // like no saved state.
  int32_t hasSavedState;
  EGLDisplay savedDisplay;
  EGLSurface savedDrawSurface;
  EGLSurface savedReadSurface;
  EGLContext savedContext;
};

namespace {

// clang-format off
constexpr EGLint kPbufferConfig[] = {
    EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
    EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
    EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
    EGL_NONE};
// clang-format on
constexpr EGLint kSurfacelessConfig[] = {EGL_SURFACE_TYPE, 0, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};

NAD_NODISCARD nad_Result checkInitialised(const nad_Gles* gles) {
  if (!gles) return NADREL_ERROR_PARAM;
  return gles->egl ? NADREL_OK : NADREL_ERROR_STATE;
}

// Stores the display only after eglInitialize has succeeded, so destroyHandles never terminates
// one that was not initialised here.
NAD_NODISCARD nad_Result openDisplay(GlesHandles& egl) {
  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  NAD_TRY(checkEgl(display));
  EGLint major = 0;
  EGLint minor = 0;
  NAD_TRY(checkEgl(eglInitialize(display, &major, &minor)));
  egl.display = display;
  return NADREL_OK;
}

// Leaves the handles made so far in place when a later step fails; nad_Gles_initPbuffer then
// recycles them.
NAD_NODISCARD nad_Result createHandles(nad_Gles& gles, int32_t width, int32_t height, EGLContext shareContext) {
  if (width < 0 || height < 0) return NADREL_ERROR_PARAM;
  NAD_TRY(nad_Gles_recycle(&gles));
  NAD_TRY(reallocateZeroed(gles.heap, gles.egl));
  GlesHandles& egl = *gles.egl;
  NAD_TRY(openDisplay(egl));

  // A size of 640 by 0 gives no surface: the config is chosen without a surface type, and
  // makeCurrent later passes a null surface.
  const bool hasSurface = width > 0 && height > 0;
  EGLConfig config = nullptr;
  EGLint configs = 0;
  NAD_TRY(
      checkEgl(eglChooseConfig(egl.display, hasSurface ? kPbufferConfig : kSurfacelessConfig, &config, 1, &configs)));
  // eglChooseConfig also succeeds when nothing matches, so the count has to be checked separately.
  if (configs < 1) return NADREL_ERROR_GENERAL;

  if (hasSurface) {
    const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    egl.surface = eglCreatePbufferSurface(egl.display, config, size);
    NAD_TRY(checkEgl(egl.surface));
  }
  const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, gles.majorVersion, EGL_NONE};
  egl.context = eglCreateContext(egl.display, config, shareContext, version);
  return checkEgl(egl.context);
}

// Clears each handle whether or not its call succeeds, so a repeated recycle does not destroy it
// twice. The display goes last, because the other two calls need it.
NAD_NODISCARD nad_Result destroyHandles(GlesHandles& egl) {
  if (!egl.display) return NADREL_OK;
  nad_Result result = NADREL_OK;
  if (egl.context) result |= checkEgl(eglDestroyContext(egl.display, std::exchange(egl.context, nullptr)));
  if (egl.surface) result |= checkEgl(eglDestroySurface(egl.display, std::exchange(egl.surface, nullptr)));
  return result | checkEgl(eglTerminate(std::exchange(egl.display, nullptr)));
}

}  // namespace

const EGLContext nad_Gles_no_context = EGL_NO_CONTEXT;

uint32_t nad_Gles_getBufferSize() { return sizeof(GlesHandles); }

nad_Result nad_construct_Gles(nad_Gles* gles, nad_Heap2* heap) {
  NAD_TRY(constructOnHeap(gles, heap));
  return nad_Gles_resetParams(gles);
}

nad_Result nad_destruct_Gles(nad_Gles* gles) { return recycleAndClear(gles, nad_Gles_recycle); }

nad_Result nad_Gles_resetParams(nad_Gles* gles) {
  if (!gles) return NADREL_ERROR_PARAM;
  gles->majorVersion = 3;
  gles->minorVersion = 0;
  return NADREL_OK;
}

nad_Result nad_Gles_initPbuffer(nad_Gles* gles, int32_t width, int32_t height, EGLContext shareContext) {
  if (!gles) return NADREL_ERROR_PARAM;
  const nad_Result result = createHandles(*gles, width, height, shareContext);
  return result == NADREL_OK ? result : result | nad_Gles_recycle(gles);
}

nad_Result nad_Gles_recycle(nad_Gles* gles) {
  if (!gles) return NADREL_ERROR_PARAM;
  if (!gles->egl) return NADREL_OK;
  // Comes before the destruction, since EGL puts off deleting a context while it is current. If it
  // fails, the handles are kept for another try.
  NAD_TRY(nad_Gles_restoreCurrent(gles));
  NAD_TRY(destroyHandles(*gles->egl));
  zeroFill(*gles->egl);
  release(gles->heap, gles->egl);
  return NADREL_OK;
}

nad_Result nad_Gles_saveCurrent(nad_Gles* gles) {
  NAD_TRY(checkInitialised(gles));
  GlesHandles& egl = *gles->egl;
  egl.savedDisplay = eglGetCurrentDisplay();
  egl.savedDrawSurface = eglGetCurrentSurface(EGL_DRAW);
  egl.savedReadSurface = eglGetCurrentSurface(EGL_READ);
  egl.savedContext = eglGetCurrentContext();
  egl.hasSavedState = 1;
  return NADREL_OK;
}

nad_Result nad_Gles_makeCurrent(nad_Gles* gles) {
  NAD_TRY(checkInitialised(gles));
  const GlesHandles& egl = *gles->egl;
  return checkEgl(eglMakeCurrent(egl.display, egl.surface, egl.surface, egl.context));
}

nad_Result nad_Gles_restoreCurrent(nad_Gles* gles) {
  NAD_TRY(checkInitialised(gles));
  GlesHandles& egl = *gles->egl;
  if (!egl.hasSavedState) return NADREL_OK;

  // Releases the private context through its own display, as the saved state may belong to another
  // one.
  NAD_TRY(checkEgl(eglMakeCurrent(egl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT)));
  // A thread without a context has no display either, but eglMakeCurrent insists on one.
  EGLDisplay display = egl.savedDisplay != EGL_NO_DISPLAY ? egl.savedDisplay : egl.display;
  NAD_TRY(checkEgl(eglMakeCurrent(display, egl.savedDrawSurface, egl.savedReadSurface, egl.savedContext)));
  // Cleared only after both switches have succeeded, so a failed restore can be repeated.
  egl.hasSavedState = 0;
  return NADREL_OK;
}

EGLContext nad_Gles_getContext(const nad_Gles* gles) { return gles && gles->egl ? gles->egl->context : EGL_NO_CONTEXT; }

EGLContext nad_Gles_getCurrentContext() { return eglGetCurrentContext(); }

}  // namespace nadrel
