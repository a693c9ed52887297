/*
 * Finds the library's own EGL and image functions once, on the first call of mesa, for use beside
 * the overrides of the same names.
 */
#include "mesa.h"

#include <dlfcn.h>

namespace nadrel::platform {
namespace {

template <typename Function, typename Address>
void assign(Function& function, Address address) {
  function = reinterpret_cast<Function>(address);
}

Mesa lookUpMesa() {
  // The stand-in links against libEGL, so this only names a library that is loaded and stays so.
  void* library = dlopen("libEGL.so.1", RTLD_NOW);
  Mesa functions{};
  assign(functions.getDisplay, dlsym(library, "eglGetDisplay"));
  assign(functions.initialize, dlsym(library, "eglInitialize"));
  assign(functions.getProcAddress, dlsym(library, "eglGetProcAddress"));
  // Extension functions need not be exported as symbols, so they come from getProcAddress, which
  // has to be assigned before this.
  assign(functions.createImage, functions.getProcAddress("eglCreateImageKHR"));
  assign(functions.destroyImage, functions.getProcAddress("eglDestroyImageKHR"));
  assign(functions.bindImageToTexture, functions.getProcAddress("glEGLImageTargetTexture2DOES"));
  assign(functions.bindImageToRenderbuffer, functions.getProcAddress("glEGLImageTargetRenderbufferStorageOES"));
  return functions;
}

}  // namespace

const Mesa& mesa() {
  static const Mesa functions = lookUpMesa();
  return functions;
}

EGLDisplay surfacelessDisplay() {
  // EGL returns the same handle for the same arguments, which lets callers compare displays with
  // ==.
  return eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

}  // namespace nadrel::platform
