#include "buffer_memory.h"

#include <map>

namespace nadrel::platform {
namespace {

constexpr uint32_t kLargestSide = 16384;
constexpr size_t kRowAlignment = 64;

/// Every live allocation. Handles are serial numbers, since an address could come back for another buffer and hit a
/// stale entry in a cache that is keyed by handle; a test can still ask for freed handles to come back.
struct Registry {
  std::mutex mutex;
  uintptr_t lastHandle = 0;
  uint64_t lastId = 0;
  bool isReusing = false;
  std::vector<buffer_handle_t> freed;
  std::map<buffer_handle_t, std::weak_ptr<BufferMemory>> allocations;
};

Registry& registry() {
  static Registry& instance = *new Registry;  // Never destroyed: a static object may still hold a buffer at exit.
  return instance;
}

/// Always more than the row needs, so that code which takes the width for the stride goes wrong here as on a phone.
size_t paddedStride(size_t rowBytes) { return (rowBytes / kRowAlignment + 1) * kRowAlignment; }

bool isKnownFormat(int format) {
  return format == HAL_PIXEL_FORMAT_YCBCR_420_888 || format == HAL_PIXEL_FORMAT_YCRCB_420_SP ||
         format == HAL_PIXEL_FORMAT_YV12;
}

}  // namespace

BufferMemory::BufferMemory(int width, int height, int format) : width_(width), height_(height) {
  const bool planar = format == HAL_PIXEL_FORMAT_YV12;
  planes_.ystride = paddedStride(width);
  planes_.cstride = planar ? planes_.ystride / 2 : planes_.ystride;
  planes_.chroma_step = planar ? 1 : 2;

  const size_t lumaBytes = planes_.ystride * height;
  const size_t chromaPlaneBytes = planes_.cstride * ((height + 1) / 2);
  bytes_.resize(lumaBytes + (planar ? 2 : 1) * chromaPlaneBytes);

  uint8_t* firstChroma = bytes_.data() + lumaBytes;
  uint8_t* secondChroma = firstChroma + (planar ? chromaPlaneBytes : 1);
  const bool cbFirst = format == HAL_PIXEL_FORMAT_YCBCR_420_888;
  planes_.y = bytes_.data();
  planes_.cb = cbFirst ? firstChroma : secondChroma;
  planes_.cr = cbFirst ? secondChroma : firstChroma;
}

BufferMemory::~BufferMemory() {
  const std::scoped_lock lock(registry().mutex);
  // The handle may name a later allocation by now.
  const auto found = registry().allocations.find(handle_);
  if (found != registry().allocations.end() && found->second.expired()) registry().allocations.erase(found);
}

void BufferMemory::releaseHandle(buffer_handle_t handle) {
  const std::scoped_lock lock(registry().mutex);
  if (registry().isReusing) registry().freed.push_back(handle);
}

void BufferMemory::reuseFreedHandles(bool isReusing) {
  const std::scoped_lock lock(registry().mutex);
  registry().isReusing = isReusing;
  registry().freed.clear();
}

std::shared_ptr<BufferMemory> BufferMemory::allocate(uint32_t width, uint32_t height, int format) {
  if (width < 1 || height < 1 || width > kLargestSide || height > kLargestSide || !isKnownFormat(format)) return {};

  std::shared_ptr<BufferMemory> memory(new BufferMemory(static_cast<int>(width), static_cast<int>(height), format));
  const std::scoped_lock lock(registry().mutex);
  Registry& live = registry();
  if (live.isReusing && !live.freed.empty()) {
    memory->handle_ = live.freed.back();
    live.freed.pop_back();
  } else {
    memory->handle_ = reinterpret_cast<buffer_handle_t>(++live.lastHandle);
  }
  memory->id_ = ++live.lastId;
  live.allocations[memory->handle_] = memory;
  return memory;
}

std::shared_ptr<BufferMemory> BufferMemory::find(buffer_handle_t handle) {
  const std::scoped_lock lock(registry().mutex);
  const auto found = registry().allocations.find(handle);
  return found != registry().allocations.end() ? found->second.lock() : nullptr;
}

void BufferMemory::lock(bool forWriting) {
  const std::scoped_lock lock(lockMutex_);
  ++lockDepth_;
  lockedForWriting_ |= forWriting;
}

bool BufferMemory::unlock() {
  const std::scoped_lock lock(lockMutex_);
  if (lockDepth_ == 0) return false;

  // An unlock does not say which of the nested locks it ends, so each may be the writer's.
  if (lockedForWriting_) markWritten();
  if (--lockDepth_ == 0) lockedForWriting_ = false;
  return true;
}

int BufferMemory::lockDepth() const {
  const std::scoped_lock lock(lockMutex_);
  return lockDepth_;
}

}  // namespace nadrel::platform
