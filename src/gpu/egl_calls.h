#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "runtime/base.h"

namespace nadrel {

/// Judges the EGL call that has just returned `answer`, a handle or an EGLBoolean, and consumes the thread's EGL error.
template <typename Answer>
NAD_NODISCARD nad_Result checkEgl(Answer answer) {
  const bool noError = eglGetError() == EGL_SUCCESS;
  return noError && answer != Answer{} ? NADREL_OK : NADREL_ERROR_GENERAL;
}

/// Makes an EGLImage of an Android native buffer on the default display.
NAD_NODISCARD inline nad_Result createNativeBufferImage(EGLClientBuffer nativeBuffer, EGLImageKHR& image) {
  image = eglCreateImageKHR(eglGetDisplay(EGL_DEFAULT_DISPLAY), EGL_NO_CONTEXT, EGL_NATIVE_BUFFER_ANDROID, nativeBuffer,
                            nullptr);
  return checkEgl(image);
}

NAD_NODISCARD inline nad_Result destroyNativeBufferImage(EGLImageKHR image) {
  return checkEgl(eglDestroyImageKHR(eglGetDisplay(EGL_DEFAULT_DISPLAY), image));
}

}  // namespace nadrel
