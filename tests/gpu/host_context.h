#pragma once

#include <gtest/gtest.h>

#include "gpu/gles_context.h"
#include "support/test_heap.h"

namespace nadrel {

/// Plays a host that uses EGL itself: its context and pbuffer are current for as long as it lives.
class HostContext {
 public:
  HostContext() {
    EXPECT_EQ(nad_construct_Gles(&gles_, heap_), NADREL_OK);
    EXPECT_EQ(nad_Gles_initPbuffer(&gles_, 8, 8, EGL_NO_CONTEXT), NADREL_OK);
    EXPECT_EQ(nad_Gles_saveCurrent(&gles_), NADREL_OK);
    EXPECT_EQ(nad_Gles_makeCurrent(&gles_), NADREL_OK);
    surface_ = eglGetCurrentSurface(EGL_DRAW);
  }
  ~HostContext() { EXPECT_EQ(nad_destruct_Gles(&gles_), NADREL_OK); }

  EGLContext context() const { return nad_Gles_getContext(&gles_); }

  bool isCurrent() const {
    return eglGetCurrentContext() == context() && eglGetCurrentSurface(EGL_DRAW) == surface_ &&
           eglGetCurrentSurface(EGL_READ) == surface_;
  }

 private:
  TestHeap heap_{4096};
  nad_Gles gles_{};
  EGLSurface surface_ = EGL_NO_SURFACE;
};

}  // namespace nadrel
