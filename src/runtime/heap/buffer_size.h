// How the getBufferSize functions count: exactly, in 64 bits, and kInvalidBufferSize for a count that their 32-bit
// answer cannot hold. Counts saturate rather than wrap, so that kInvalidBufferSize as a term makes every sum that it is
// in kInvalidBufferSize too, and no request is ever answered with a small size because its true size wrapped.
#pragma once

#include <cstdint>
#include <limits>

#include "runtime/base.h"

namespace nadrel {

/// A count of bytes as a getBufferSize function answers it: kInvalidBufferSize from `limit` on.
constexpr uint32_t toBufferSize(uint64_t bytes, uint64_t limit = kInvalidBufferSize) {
  return bytes < limit ? static_cast<uint32_t>(bytes) : kInvalidBufferSize;
}

/// `count` x `bytes`, or the largest uint64_t when that does not fit.
constexpr uint64_t sizeProduct(uint64_t count, uint64_t bytes) {
  uint64_t product = 0;
  return __builtin_mul_overflow(count, bytes, &product) ? std::numeric_limits<uint64_t>::max() : product;
}

}  // namespace nadrel
