#pragma once

#include <cstdint>
#include <memory>

#include "nativebase/nativebase.h"
#include "platform/export.h"
#include "system/graphics.h"
#include "utils/Errors.h"
#include "utils/RefBase.h"

namespace nadrel::platform {
class BufferMemory;
}

namespace android {

using PixelFormat = int32_t;

/// A frame that both the CPU and the GPU can reach. Make it with `new` and keep it in an `sp`.
class NADREL_PLATFORM_API GraphicBuffer : public RefBase {
 public:
  /// What a buffer may be used for. As on a phone, a lock or an EGLImage that its usage does not cover is refused.
  enum : uint32_t {
    USAGE_SW_READ_OFTEN = 0x3,
    USAGE_SW_WRITE_OFTEN = 0x30,
    USAGE_HW_TEXTURE = 0x100,
    USAGE_HW_RENDER = 0x200,
  };

  enum HandleWrapMethod : uint8_t { WRAP_HANDLE = 0 };

  /// Allocates zeroed pixels in one of the formats of system/graphics.h. Rows are always padded.
  GraphicBuffer(uint32_t width, uint32_t height, PixelFormat format, uint32_t layerCount, uint64_t usage);

  /// Shares the memory of the live buffer that `handle` names. The layout stays the one that was allocated.
  GraphicBuffer(buffer_handle_t handle, HandleWrapMethod method, uint32_t width, uint32_t height, PixelFormat format,
                uint32_t layerCount, uint64_t usage, uint32_t stride);

  /// NO_ERROR if the constructor found its memory, else NO_INIT.
  status_t initCheck() const;

  /// Maps the planes for the CPU. Locks nest, from any thread; each needs its own unlock.
  status_t lockYCbCr(uint32_t usage, android_ycbcr* planes);

  /// Ends a lock, after which the GPU sees what was written. INVALID_OPERATION if the buffer is not locked.
  status_t unlock();

  uint32_t getWidth() const { return native_.width; }
  uint32_t getHeight() const { return native_.height; }
  uint32_t getStride() const { return native_.stride; }
  uint32_t getLayerCount() const { return native_.layerCount; }
  uint64_t getUsage() const { return native_.usage; }
  PixelFormat getPixelFormat() const { return native_.format; }
  ANativeWindowBuffer* getNativeBuffer() const { return &native_; }
  /// Names the allocation: unlike its handle's value, no other allocation ever has it. 0 without memory.
  uint64_t getId() const;

 private:
  ~GraphicBuffer() override;

  std::shared_ptr<nadrel::platform::BufferMemory> memory_;
  bool ownsHandle_ = false;  ///< It allocated the memory, and its handle's value goes with it.
  mutable ANativeWindowBuffer native_;
};

}  // namespace android
