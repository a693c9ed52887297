#pragma once

#include <ui/GraphicBuffer.h>

#include "nadrel/export.h"
#include "nadrel/image_data.h"

/// Maps a buffer for the CPU to read or to write, and describes it in `image`: the size and, for the 8-bit 4:2:0
/// formats, the planes that the format has. 1 when it is locked, 0 on failure. The two unnamed arguments are ignored.
NAD_EXPORT_MANGLED int graphic_buffer_lock(android::sp<android::GraphicBuffer>& buffer, nadrel_ImageDataEx* image, int,
                                           int, int write, _nadrel_ImageFormat format);

/// Returns the platform's status.
NAD_EXPORT_MANGLED int graphic_buffer_unlock(android::sp<android::GraphicBuffer>& buffer);

namespace nadrel {

/// Holds a reference to a graphic buffer and keeps it locked for a scope.
class LockedBuffer {
 public:
  enum Access : int { kRead, kWrite };

  LockedBuffer(android::sp<android::GraphicBuffer> buffer, Access access, int32_t format)
      : buffer_(std::move(buffer)),
        isLocked_(graphic_buffer_lock(buffer_, &image_, 0, 0, access, static_cast<_nadrel_ImageFormat>(format))) {}
  LockedBuffer(const LockedBuffer&) = delete;
  LockedBuffer& operator=(const LockedBuffer&) = delete;
  ~LockedBuffer() {
    if (isLocked_) graphic_buffer_unlock(buffer_);
  }

  bool isLocked() const { return isLocked_; }

  /// Null when the lock failed or gives no planes for the format.
  const nadrel_ImageDataEx* image() const { return image_.dat[0] ? &image_ : nullptr; }

 private:
  android::sp<android::GraphicBuffer> buffer_;
  nadrel_ImageDataEx image_{};
  bool isLocked_;
};

}  // namespace nadrel
