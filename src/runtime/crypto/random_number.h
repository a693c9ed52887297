#pragma once

#include "runtime/heap/heap.h"

namespace nadrel {

enum RandomNumberType : uint32_t { kRandomShortState = 0, kRandomMt19937 = 1 };

struct TwisterParams {
  uint32_t wordBits, stateWords, middleOffset, splitBit;
  uint32_t upperMask, lowerMask;
  uint32_t shiftU, shiftL, shiftS, shiftT;  ///< Tempering, under the letters of the literature.
  uint32_t twist, maskB, maskC;
};

/// A Mersenne Twister with a seeding of its own. Not for secrets. Serves one thread at a time.
struct nad_RandomNumber {
  TwisterParams params;
  int32_t index;
  uint32_t* state;
  uint32_t type;  ///< A RandomNumberType; may be changed between construct and init.
  nad_Heap2* heap;
};

NAD_EXPORT uint32_t nad_RandomNumber_getBufferSize();
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_RandomNumber(nad_RandomNumber* generator, nad_Heap2* heap);
/// NADREL_ERROR_GENERAL for an unknown type. Drawing needs a successful init.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RandomNumber_init(nad_RandomNumber* generator, uint32_t seed);
NAD_EXPORT uint32_t nad_RandomNumber_get(nad_RandomNumber* generator);
/// Uniform in [low, high); any value at all when that range is empty.
NAD_EXPORT int32_t nad_RandomNumber_nextInt32(nad_RandomNumber* generator, int32_t low, int32_t high);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_RandomNumber(nad_RandomNumber* generator);

}  // namespace nadrel
