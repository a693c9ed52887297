#pragma once

#include "runtime/container/red_black_tree.h"

namespace nadrel {

struct TreeMapEntry;

/// An ordered map from fixed-size keys to fixed-size values. A value directly follows its key in memory, so the key's
/// size decides its alignment. The map must not move once constructed. Serves one thread at a time, lookups included.
struct nad_TreeMap {
  nad_RedBlackTree tree;
  ElementType key;
  ElementCompare keyCompare;  ///< Null for compareFirstWords, under which only a key's first four bytes count.
  ElementType value;
  TreeMapEntry* scratchKey;  ///< A caller's key, dressed as an entry for the tree.
  TreeMapEntry* scratchEntry;
};

struct nad_TreeMapIterator {
  nad_RedBlackTreeIterator position;
  const nad_TreeMap* map;
};

NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_TreeMap(nad_TreeMap* map, nad_Heap2* heap, uint32_t keySize,
                                                          uint32_t valueSize);
/// Allocates the scratch entries, which otherwise happens on first use.
NAD_EXPORT NAD_NODISCARD nad_Result nad_TreeMap_init(nad_TreeMap* map);
NAD_EXPORT NAD_NODISCARD nad_Result nad_TreeMap_setKeyFunc(nad_TreeMap* map, void* argument, ElementConstruct construct,
                                                           ElementDestruct destruct, ElementCopy copy,
                                                           ElementCompare compare);
NAD_EXPORT NAD_NODISCARD nad_Result nad_TreeMap_setValueFunc(nad_TreeMap* map, void* argument,
                                                             ElementConstruct construct, ElementDestruct destruct,
                                                             ElementCopy copy);
NAD_EXPORT NAD_NODISCARD nad_Result nad_TreeMap_clear(nad_TreeMap* map);
NAD_EXPORT NAD_NODISCARD nad_Result nad_TreeMap_recycle(nad_TreeMap* map);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_TreeMap(nad_TreeMap* map);

/// The stored value, or null.
NAD_EXPORT void* nad_TreeMap_get(nad_TreeMap* map, const void* key);
/// Inserts, or replaces both key and value of an equal entry.
NAD_EXPORT NAD_NODISCARD nad_Result nad_TreeMap_put(nad_TreeMap* map, const void* key, const void* value);
/// NADREL_ERROR_PARAM if absent.
NAD_EXPORT NAD_NODISCARD nad_Result nad_TreeMap_remove(nad_TreeMap* map, const void* key);
/// Takes the source's functions too. NADREL_ERROR_PARAM unless the key and value sizes agree.
NAD_EXPORT NAD_NODISCARD nad_Result nad_TreeMap_copy(nad_TreeMap* destination, const nad_TreeMap* source);

/// Iterates in ascending key order.
NAD_EXPORT NAD_NODISCARD nad_Result nad_TreeMap_iterator(const nad_TreeMap* map, nad_TreeMapIterator* iterator);
NAD_EXPORT int32_t nad_TreeMapIterator_hasNext(const nad_TreeMapIterator* iterator);
/// At the end both pointers become null and the result is NADREL_ERROR_STATE.
NAD_EXPORT NAD_NODISCARD nad_Result nad_TreeMapIterator_next(nad_TreeMapIterator* iterator, void** key, void** value);

}  // namespace nadrel
