/*
 * Builds GraphicBuffer on shared BufferMemory. One constructor allocates the memory, the other
 * finds it again by its handle, and describe derives the native fields from it in both cases.
 * Locks are counted in the memory, so buffers that share a handle share the count too. Without
 * memory, initCheck and lockYCbCr return NO_INIT.
 */
#include "buffer_memory.h"
#include "platform/test_controls.h"
#include "ui/GraphicBuffer.h"

using nadrel::platform::BufferMemory;

namespace android {
namespace {

ANativeWindowBuffer describe(const BufferMemory& memory, PixelFormat format, uint32_t layerCount, uint64_t usage) {
  return {.width = memory.width(),
          .height = memory.height(),
          .stride = static_cast<int>(memory.planes().ystride),
          .format = format,
          .layerCount = layerCount,
          .usage = usage,
          .handle = memory.handle()};
}

}  // namespace

GraphicBuffer::GraphicBuffer(uint32_t width, uint32_t height, PixelFormat format, uint32_t layerCount, uint64_t usage)
    : memory_(BufferMemory::allocate(width, height, format)), ownsHandle_(memory_ != nullptr) {
  if (memory_) native_ = describe(*memory_, format, layerCount, usage);
}

GraphicBuffer::GraphicBuffer(buffer_handle_t handle, HandleWrapMethod /*method*/, uint32_t width, uint32_t height,
                             PixelFormat format, uint32_t layerCount, uint64_t usage, uint32_t stride)
    : memory_(BufferMemory::find(handle)) {
  if (memory_) native_ = describe(*memory_, format, layerCount, usage);
  // Size and stride must match the memory, or the buffer ends up without any; a width of 100 has
  // to come with stride 128. Format, layer count and usage are taken as given.
  if (getWidth() != width || getHeight() != height || getStride() != stride) {
    memory_.reset();
    native_ = {};
  }
}

GraphicBuffer::~GraphicBuffer() {
  // Gives up the handle's value only; the memory lives on while an image or another buffer shares
  // it.
  if (ownsHandle_) BufferMemory::releaseHandle(memory_->handle());
}

status_t GraphicBuffer::initCheck() const { return memory_ ? NO_ERROR : NO_INIT; }

uint64_t GraphicBuffer::getId() const { return memory_ ? memory_->id() : 0; }

status_t GraphicBuffer::lockYCbCr(uint32_t usage, android_ycbcr* planes) {
  if (!memory_) return NO_INIT;
  const uint32_t access = usage & (USAGE_SW_READ_OFTEN | USAGE_SW_WRITE_OFTEN);
  // The CPU access asked for must be part of the usage the buffer was made with: a write lock on a
  // buffer without write usage fails.
  if (!planes || access == 0 || (access & ~native_.usage) != 0) return BAD_VALUE;

  memory_->lock((access & USAGE_SW_WRITE_OFTEN) != 0);
  *planes = memory_->planes();
  return NO_ERROR;
}

status_t GraphicBuffer::unlock() { return memory_ && memory_->unlock() ? NO_ERROR : INVALID_OPERATION; }

}  // namespace android

int nadrel::platform::lockDepth(const android::GraphicBuffer& buffer) {
  const auto memory = BufferMemory::find(buffer.getNativeBuffer()->handle);
  return memory ? memory->lockDepth() : 0;
}

// Switching in either direction also empties the list of freed handles, so those released earlier
// do not come back.
nadrel::platform::ScopedHandleReuse::ScopedHandleReuse() { BufferMemory::reuseFreedHandles(true); }

nadrel::platform::ScopedHandleReuse::~ScopedHandleReuse() { BufferMemory::reuseFreedHandles(false); }
