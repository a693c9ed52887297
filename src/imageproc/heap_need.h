// The arithmetic of the buffer-size queries: 32 bits that wrap, compared as signed values, so that kInvalidBufferSize
// and other impossible sizes never count as the larger.
#pragma once

#include <algorithm>
#include <initializer_list>

#include "image/descriptor/format.h"
#include "runtime/thread/pel.h"
#include "runtime/thread/syscall.h"

namespace nadrel {

/// Added for the heap's own block headers and rounding.
inline constexpr uint32_t kHeapMargin = 1024;

constexpr bool isPossibleNeed(uint32_t bytes) { return static_cast<int32_t>(bytes) >= 0; }

/// The largest possible one of `needs`, or 0.
constexpr uint32_t largestNeed(std::initializer_list<uint32_t> needs) {
  uint32_t largest = 0;
  for (const uint32_t need : needs) largest = isPossibleNeed(need) ? std::max(largest, need) : largest;
  return largest;
}

/// The largest of `needs`, or kInvalidBufferSize if any is impossible.
constexpr uint32_t largestNeedOrInvalid(std::initializer_list<uint32_t> needs) {
  return std::ranges::all_of(needs, isPossibleNeed) ? largestNeed(needs) : kInvalidBufferSize;
}

inline uint32_t imageNeed(int32_t width, int32_t height, int32_t format) {
  return nad_Image_getSize(width, height, format, NADREL_IMAGE_SIZE_ALL);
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
  return 4 * imageNeed(width, height, format) / 3;
}

}  // namespace nadrel
