// The EGL functions in which Android differs from Mesa. What they cannot serve they hand to Mesa, which then also sets
// the thread's EGL error.

#include <atomic>

#include "driver_traits.h"
#include "gl_overrides.h"
#include "image_tracker.h"

namespace nadrel::platform {
namespace {

std::atomic<int> initialisations{0};

/// The memory of a native buffer that the GPU may use, or null.
std::shared_ptr<BufferMemory> gpuMemoryOf(EGLClientBuffer buffer) {
  constexpr uint64_t kGpuUsage = android::GraphicBuffer::USAGE_HW_TEXTURE | android::GraphicBuffer::USAGE_HW_RENDER;
  const auto* native = static_cast<const ANativeWindowBuffer*>(buffer);
  return native && (native->usage & kGpuUsage) != 0 ? BufferMemory::find(native->handle) : nullptr;
}

}  // namespace

int displayReferences() { return initialisations; }

extern "C" {

NADREL_PLATFORM_API EGLDisplay eglGetDisplay(EGLNativeDisplayType nativeDisplay) {
  if (!driverTraits().hasDisplay) return EGL_NO_DISPLAY;
  return nativeDisplay == EGL_DEFAULT_DISPLAY ? surfacelessDisplay() : mesa().getDisplay(nativeDisplay);
}

NADREL_PLATFORM_API EGLBoolean eglInitialize(EGLDisplay display, EGLint* major, EGLint* minor) {
  if (!mesa().initialize(display, major, minor)) return EGL_FALSE;
  ++initialisations;
  return EGL_TRUE;
}

// Android counts initialisations, so that one user's eglTerminate leaves the others' contexts alive, while Mesa would
// end them all. Mesa's display therefore stays up for the life of the process.
NADREL_PLATFORM_API EGLBoolean eglTerminate(EGLDisplay display) {
  if (!eglQueryString(display, EGL_VENDOR)) return EGL_FALSE;
  int count = initialisations;
  while (count > 0 && !initialisations.compare_exchange_weak(count, count - 1)) {
  }
  return EGL_TRUE;
}

NADREL_PLATFORM_API EGLImageKHR eglCreateImageKHR(EGLDisplay display, EGLContext context, EGLenum target,
                                                  EGLClientBuffer buffer, const EGLint* attributes) {
  if (target == EGL_NATIVE_BUFFER_ANDROID && display == surfacelessDisplay() && initialisations > 0) {
    if (auto memory = gpuMemoryOf(buffer)) return ImageTracker::instance().create(std::move(memory));
  }
  return mesa().createImage ? mesa().createImage(display, context, target, buffer, attributes) : EGL_NO_IMAGE_KHR;
}

NADREL_PLATFORM_API EGLBoolean eglDestroyImageKHR(EGLDisplay display, EGLImageKHR image) {
  if (display == surfacelessDisplay() && ImageTracker::instance().destroy(image)) return EGL_TRUE;
  return mesa().destroyImage ? mesa().destroyImage(display, image) : EGL_FALSE;
}

NADREL_PLATFORM_API ProcAddress eglGetProcAddress(const char* name) {
  if (!name || name == driverTraits().missingEntryPoint) return nullptr;
  const ProcAddress ours = findGlOverride(name);
  return ours ? ours : mesa().getProcAddress(name);
}

}  // extern "C"
}  // namespace nadrel::platform
