#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl32.h>
// The extension header needs the core one before it.
#include <GLES2/gl2ext.h>

namespace nadrel::platform {

/// Mesa's own versions of the functions that the stand-in overrides.
struct Mesa {
  decltype(&eglGetDisplay) getDisplay;
  decltype(&eglInitialize) initialize;
  decltype(&eglGetProcAddress) getProcAddress;
  decltype(&eglCreateImageKHR) createImage;
  decltype(&eglDestroyImageKHR) destroyImage;
  decltype(&glEGLImageTargetTexture2DOES) bindImageToTexture;
  decltype(&glEGLImageTargetRenderbufferStorageOES) bindImageToRenderbuffer;
};

const Mesa& mesa();

/// Mesa's surfaceless display, the one that needs neither a window system nor a graphics card.
EGLDisplay surfacelessDisplay();

}  // namespace nadrel::platform
