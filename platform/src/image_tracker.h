#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "buffer_image.h"

namespace nadrel::platform {

/// A texture, renderbuffer or framebuffer of the current context.
struct GlObject {
  GLenum kind;  ///< GL_TEXTURE, GL_RENDERBUFFER or GL_FRAMEBUFFER.
  GLuint name;
};

/// Owns the EGLImages of graphic buffers and follows which GL objects use them, so that a draw sees what the CPU
/// wrote, and the CPU sees what was drawn once glFinish has returned and no sooner. Thread-safe.
class ImageTracker {
 public:
  static ImageTracker& instance();

  /// EGL_NO_IMAGE_KHR on failure.
  EGLImageKHR create(std::shared_ptr<BufferMemory> memory);

  /// False if the image is not one of ours.
  bool destroy(EGLImageKHR image);
  int count();

  /// Notes that `object` now stands for `image`, which need not be one of ours.
  void bind(GlObject object, EGLImageKHR image);

  /// Our image that `object` stands for, or EGL_NO_IMAGE_KHR.
  EGLImageKHR imageOf(GlObject object);

  /// Refreshes the images that the current context uses, and notes that the one behind `framebuffer` is drawn into.
  void beforeDraw(GLuint framebuffer);

  /// Stores what the current context has drawn in the graphic buffers.
  void afterFinish();

 private:
  using ObjectKey = std::tuple<EGLContext, GLenum, GLuint>;
  static ObjectKey keyOf(GlObject object) { return {eglGetCurrentContext(), object.kind, object.name}; }

  std::mutex mutex_;
  std::map<EGLImageKHR, std::unique_ptr<BufferImage>> images_;
  std::map<ObjectKey, EGLImageKHR> bindings_;
  std::map<EGLImageKHR, EGLContext> drawnBy_;
};

}  // namespace nadrel::platform
