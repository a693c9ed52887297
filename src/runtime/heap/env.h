#pragma once

#include <array>

#include "runtime/heap/heap.h"

namespace nadrel {

/// A named value. The key's characters belong to the caller.
struct EnvValue {
  const char* key;  ///< Null while the entry is free.
  uint64_t value;
};

/// The heap that is handed to every constructor, with a small store of named values. The store has no lock.
struct nad_Env : nad_Heap2 {
  std::array<EnvValue, 16> values;
  bool storeReady;  ///< False after a failed construction.
};

/// Builds the heap over the buffer and returns nad_construct_Heap2's result.
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_Env(nad_Env* env, void* buffer, uint32_t size);
/// NADREL_ERROR_STATE if a block is still in use.
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_Env(nad_Env* env);
/// Exchanges heaps, buffers and values.
NAD_EXPORT NAD_NODISCARD nad_Result nad_swap_Env(nad_Env* a, nad_Env* b);

/// The raw monotonic clock in nanoseconds, or 0 if it cannot be read. `env` may be null.
NAD_EXPORT uint64_t nad_Env_getTick(const nad_Env* env);

NAD_EXPORT uint64_t nad_Env_get(const nad_Env* env, const char* key, uint64_t defaultValue);
/// The key must stay alive and unchanged while it is stored. NADREL_ERROR_STATE for a 17th key.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Env_set(nad_Env* env, const char* key, uint64_t value);
/// Succeeds for an absent key too.
NAD_EXPORT NAD_NODISCARD nad_Result nad_Env_unset(nad_Env* env, const char* key);

}  // namespace nadrel
