#pragma once

#include "runtime/base.h"

namespace nadrel {

/// MurmurHash3 x86_32. `state` holds the seed and receives the hash.
NAD_EXPORT void nad_com_fasthash32(uint32_t* state, const void* data, int32_t length);
/// MurmurHash3 x86_128 over four words of state. The published form starts all four from one seed.
NAD_EXPORT void nad_com_fasthash128(uint32_t* state, const void* data, int32_t length);

}  // namespace nadrel
