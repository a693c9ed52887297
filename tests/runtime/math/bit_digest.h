// Pins the bits of a function over many arguments with one number, which every CPU and compiler must reproduce.
#pragma once

#include <cstdint>

#include "runtime/math/double_bits.h"

namespace nadrel {

inline constexpr uint64_t kGoldenRatioBits = 0x9E3779B97F4A7C15;

/// The `index`-th of a fixed series of double patterns, of either sign, whose exponents lie within about `spread` of 0.
inline uint64_t samplePattern(uint64_t index, int spread) {
  using namespace double_bits;
  uint64_t bits = (index + 1) * kGoldenRatioBits;
  bits = (bits ^ bits >> 30) * 0xBF58476D1CE4E5B9;
  bits = (bits ^ bits >> 27) * 0x94D049BB133111EB;
  bits ^= bits >> 31;
  return pack(signOf(bits), kExponentBias - spread + exponentOf(bits) % (2 * spread + 2), bits);
}

/// A hash of result(0) .. result(1999).
template <typename Result>
uint64_t digestOf(Result result) {
  uint64_t digest = 0;
  for (uint64_t index = 0; index < 2000; ++index) {
    digest = (digest ^ result(index)) * kGoldenRatioBits;
    digest ^= digest >> 32;
  }
  return digest;
}

}  // namespace nadrel
