#pragma once

#include "runtime/heap/heap.h"

namespace nadrel {

/// Makes the value for a key that is not cached.
using LruCreate = nad_Result (*)(void* user, void* argument, uint64_t* value);
using LruRelease = nad_Result (*)(void* user, uint64_t key, uint64_t value);

struct LruEntry {
  uint64_t key;  ///< 0 for an empty entry.
  uint64_t value;
  uint64_t lastUse;
};

/// A fixed-capacity cache from non-zero keys to values, which it owns. Serves one thread at a time.
struct nad_LruMap {
  nad_Heap2* heap;
  LruEntry* entries;  ///< Sorted by key, so the empty ones come first.
  int32_t capacity;
  uint64_t useCount;
  LruCreate create;
  LruRelease release;
  void* user;
};

NAD_EXPORT uint32_t nad_LruMap_getBufferSize(uint32_t capacity);
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_LruMap(nad_LruMap* map, nad_Heap2* heap);
/// Recycles first. NADREL_ERROR_UNSUPPORTED for a capacity above 65535.
NAD_EXPORT NAD_NODISCARD nad_Result nad_LruMap_init(nad_LruMap* map, int32_t capacity, LruCreate create,
                                                    LruRelease release, void* user);
/// The key's value. A miss releases the least recently used entry of a full map, then creates the value from
/// `argument`. 0 when a callback fails, and for key 0.
NAD_EXPORT uint64_t nad_LruMap_get(nad_LruMap* map, void* argument, uint64_t key);
/// Releases every entry. A failing release stops this, and it can be tried again.
NAD_EXPORT NAD_NODISCARD nad_Result nad_LruMap_recycle(nad_LruMap* map);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_LruMap(nad_LruMap* map);

}  // namespace nadrel
