#pragma once

#include "runtime/crypto/random_number.h"
#include "runtime/heap/env.h"

// The older interface under the nad_com_ prefix. Most of it is aliases, each beside the function that it names again.
// This folder has what differs.

namespace nadrel {

NAD_EXPORT const char* nadrel_Common_getVersion();

/// As their namesakes, with an address of their own for blocks of size 0.
NAD_EXPORT void* nad_com_Heap2_malloc(nad_Heap2* heap, uint32_t size);
NAD_EXPORT NAD_NODISCARD nad_Result nad_com_Heap2_free(nad_Heap2* heap, void* memory);
NAD_EXPORT NAD_NODISCARD nad_Result nad_com_destruct_Heap2(nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_com_destruct_Env(nad_Env* env);

/// Uniform in [0, 1], or in [0, 1) for the names ending in "ex". A double takes two draws.
NAD_EXPORT float nad_com_RandomNumber_nextFloat32(nad_RandomNumber* generator);
NAD_EXPORT float nad_com_RandomNumber_nextFloat32ex(nad_RandomNumber* generator);
NAD_EXPORT double nad_com_RandomNumber_nextFloat64(nad_RandomNumber* generator);
NAD_EXPORT double nad_com_RandomNumber_nextFloat64ex(nad_RandomNumber* generator);

}  // namespace nadrel
