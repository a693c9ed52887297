#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "nativebase/nativebase.h"
#include "system/graphics.h"

namespace nadrel::platform {

/// The pixels behind a native handle, shared by every GraphicBuffer and EGLImage made from it.
class BufferMemory {
 public:
  /// Null for a format that the stand-in lacks, or a size that is zero or beyond any GPU's.
  static std::shared_ptr<BufferMemory> allocate(uint32_t width, uint32_t height, int format);

  /// Null once the last user of that memory has gone.
  static std::shared_ptr<BufferMemory> find(buffer_handle_t handle);

  ~BufferMemory();

  int width() const { return width_; }
  int height() const { return height_; }
  buffer_handle_t handle() const { return handle_; }
  /// Unlike the handle, never the same for two allocations.
  uint64_t id() const { return id_; }

  /// While set, a new allocation takes the handle that was released last, as a real allocator may, even while an
  /// EGLImage still holds the memory that it named.
  static void reuseFreedHandles(bool isReusing);
  /// The buffer that allocated the memory is gone, and with it the handle's value.
  static void releaseHandle(buffer_handle_t handle);
  const android_ycbcr& planes() const { return planes_; }

  void lock(bool forWriting);

  /// False if the memory is not locked.
  bool unlock();
  int lockDepth() const;

  /// Changes whenever the pixels may have, so that a copy of them can tell that it is stale. Never 0.
  uint64_t version() const { return version_; }

  /// Reports a write that was made without a lock.
  void markWritten() { ++version_; }

 private:
  BufferMemory(int width, int height, int format);

  int width_;
  int height_;
  buffer_handle_t handle_ = nullptr;
  uint64_t id_ = 0;
  std::vector<uint8_t> bytes_;
  android_ycbcr planes_{};
  std::atomic<uint64_t> version_{1};

  mutable std::mutex lockMutex_;
  int lockDepth_ = 0;
  bool lockedForWriting_ = false;
};

}  // namespace nadrel::platform
