#pragma once

#include <memory>

#include "buffer_memory.h"
#include "mesa.h"

namespace nadrel::platform {

/// An EGLImage of a graphic buffer. Mesa cannot share the buffer's memory, so the image is an RGBA8 texture that holds
/// each pixel's Y, Cb and Cr, and the two are copied into each other on demand. The copies run in one process-wide
/// context and leave the caller's current; callers serialise all use of all images.
class BufferImage {
 public:
  explicit BufferImage(std::shared_ptr<BufferMemory> memory);
  ~BufferImage();
  BufferImage(const BufferImage&) = delete;
  BufferImage& operator=(const BufferImage&) = delete;

  /// EGL_NO_IMAGE_KHR if Mesa could not make the image.
  EGLImageKHR handle() const { return image_; }

  /// Brings the texture up to date if the buffer has been written since they last agreed.
  void uploadIfStale();

  /// Stores the texture in the buffer, each chroma sample as the mean of its 2 x 2 pixels.
  void readBack();

 private:
  std::shared_ptr<BufferMemory> memory_;
  uint64_t textureVersion_ = 0;  ///< The version of the memory that the texture holds.
  GLuint texture_ = 0;
  EGLImageKHR image_ = EGL_NO_IMAGE_KHR;
};

}  // namespace nadrel::platform
