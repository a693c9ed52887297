/*
 * Links images, the GL objects that stand for them and the contexts that drew into them, in three
 * maps under one mutex. bind records an object, beforeDraw uploads and marks the drawn image, and
 * afterFinish reads it back. The last two maps name only images that the first one holds, so at()
 * finds its entry.
 */
#include "image_tracker.h"

#include <utility>

#include "platform/test_controls.h"

namespace nadrel::platform {

ImageTracker& ImageTracker::instance() {
  static ImageTracker& tracker = *new ImageTracker;  // Never destroyed: at exit Mesa may be gone before us.
  return tracker;
}

EGLImageKHR ImageTracker::create(std::shared_ptr<BufferMemory> memory) {
  const std::scoped_lock lock(mutex_);
  auto image = std::make_unique<BufferImage>(std::move(memory));
  EGLImageKHR handle = image->handle();
  // An image that failed is not stored, and goes away on return while the lock is still held.
  if (handle != EGL_NO_IMAGE_KHR) images_[handle] = std::move(image);
  return handle;
}

bool ImageTracker::destroy(EGLImageKHR image) {
  const std::scoped_lock lock(mutex_);
  // Both other maps must forget the image as well. One destroyed between a draw and its finish is
  // therefore not read back.
  std::erase_if(bindings_, [&](const auto& binding) { return binding.second == image; });
  drawnBy_.erase(image);
  return images_.erase(image) != 0;
}

int ImageTracker::count() {
  const std::scoped_lock lock(mutex_);
  return static_cast<int>(images_.size());
}

void ImageTracker::bind(GlObject object, EGLImageKHR image) {
  const std::scoped_lock lock(mutex_);
  if (images_.contains(image)) {
    bindings_[keyOf(object)] = image;
  } else {
    bindings_.erase(keyOf(object));
  }
}

EGLImageKHR ImageTracker::imageOf(GlObject object) {
  const std::scoped_lock lock(mutex_);
  const auto found = bindings_.find(keyOf(object));
  return found != bindings_.end() ? found->second : EGL_NO_IMAGE_KHR;
}

void ImageTracker::beforeDraw(GLuint framebuffer) {
  const std::scoped_lock lock(mutex_);
  EGLContext context = eglGetCurrentContext();
  const ObjectKey target = keyOf({GL_FRAMEBUFFER, framebuffer});
  for (const auto& [key, image] : bindings_) {
    // GL names belong to a context, so texture 3 of another context is a different object.
    if (std::get<0>(key) != context) continue;
    images_.at(image)->uploadIfStale();
    if (key == target) drawnBy_[image] = context;
  }
}

void ImageTracker::afterFinish() {
  const std::scoped_lock lock(mutex_);
  EGLContext context = eglGetCurrentContext();
  for (const auto& [image, drawer] : drawnBy_) {
    // What other contexts drew stays pending, since glFinish has waited for this one only.
    if (drawer == context) images_.at(image)->readBack();
  }
  std::erase_if(drawnBy_, [&](const auto& drawn) { return drawn.second == context; });
}

int liveEglImages() { return ImageTracker::instance().count(); }

}  // namespace nadrel::platform
