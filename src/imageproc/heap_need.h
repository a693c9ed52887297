// The buffer-size queries of the image operations. Their callers compare the answers as signed 32-bit values, so each
// answer is below 2^31 or is kInvalidBufferSize; the counting saturates, as every getBufferSize function's does.
#pragma once

#include <algorithm>
#include <initializer_list>

#include "image/descriptor/format.h"
#include "runtime/heap/buffer_size.h"
#include "runtime/thread/pel.h"
#include "runtime/thread/syscall.h"

namespace nadrel {

/// Added for the heap's own block headers and rounding.
inline constexpr uint32_t kHeapMargin = 1024;

/// The first count that an answer cannot hold.
inline constexpr uint64_t kNeedLimit = uint64_t{1} << 31;

constexpr bool isPossibleNeed(uint32_t bytes) { return static_cast<int32_t>(bytes) >= 0; }

/// A count of bytes as a query answers it. A count below 0, a product with a negative width, needs nothing.
constexpr uint32_t toNeed(int64_t bytes) {
  return toBufferSize(static_cast<uint64_t>(std::max<int64_t>(bytes, 0)), kNeedLimit);
}

/// `count` x `need`, kInvalidBufferSize when `need` is.
constexpr uint32_t timesNeed(uint32_t count, uint32_t need) {
  return isPossibleNeed(need) ? toBufferSize(sizeProduct(count, need), kNeedLimit) : kInvalidBufferSize;
}

/// The sum of `needs`, kInvalidBufferSize when one of them is.
constexpr uint32_t sumOfNeeds(std::initializer_list<uint32_t> needs) {
  if (!std::ranges::all_of(needs, isPossibleNeed)) return kInvalidBufferSize;
  uint64_t sum = 0;
  for (const uint32_t need : needs) sum += need;
  return toBufferSize(sum, kNeedLimit);
}

/// The largest of `needs`, kInvalidBufferSize when one of them is; 0 for none.
constexpr uint32_t largestNeed(std::initializer_list<uint32_t> needs) {
  if (!std::ranges::all_of(needs, isPossibleNeed)) return kInvalidBufferSize;
  uint32_t largest = 0;
  for (const uint32_t need : needs) largest = std::max(largest, need);
  return largest;
}

/// The bytes of an image without padding, as nad_Image_getSize counts them but without wrapping.
inline uint32_t imageNeed(int32_t width, int32_t height, int32_t format) {
  if (width < 0 || height < 0) return 0;
  const FormatLayout& layout = formatInfo(format).layout;
  uint64_t bytes = 0;
  for (int plane = 0; plane < kMaxPlanes; ++plane) {
    bytes += std::min(sizeProduct(layout.minimumPitch(plane, width), layout.allocatedRows(plane, height)), kNeedLimit);
  }
  return toBufferSize(bytes, kNeedLimit);
}

/// The largest image of this size among `formats`.
inline uint32_t largestImageNeed(int32_t width, int32_t height, std::initializer_list<int32_t> formats) {
  uint32_t largest = 0;
  for (const int32_t format : formats) largest = largestNeed({largest, imageNeed(width, height, format)});
  return largest;
}

/// The workers that an operation gives a band of heap memory each. The buffer queries know no pool and count the
/// processors, so that is as many as there can be.
inline int32_t workersWithBuffers(const nad_Pel* pool) {
  return std::min(nad_Pel_getNumberOfWorkers(pool), nad_Syscall_getNumberOfProcessors(nullptr));
}

/// An image and all its halvings: 1 + 1/4 + 1/16 + ... of it.
inline uint32_t pyramidNeed(int32_t width, int32_t height, int32_t format) {
  const uint32_t image = imageNeed(width, height, format);
  return isPossibleNeed(image) ? toBufferSize(uint64_t{4} * image / 3, kNeedLimit) : kInvalidBufferSize;
}

}  // namespace nadrel
