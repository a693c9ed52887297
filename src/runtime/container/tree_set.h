#pragma once

#include "runtime/container/red_black_tree.h"

namespace nadrel {

/// A nad_RedBlackTree under a set's names.
struct nad_TreeSet {
  void* reserved;
  nad_RedBlackTree tree;
};

using nad_TreeSetIterator = nad_RedBlackTreeIterator;

NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_TreeSet(nad_TreeSet* set, nad_Heap2* heap, uint32_t elementSize);
NAD_EXPORT NAD_NODISCARD nad_Result nad_TreeSet_setElementFunc(nad_TreeSet* set, void* argument,
                                                               ElementConstruct construct, ElementDestruct destruct,
                                                               ElementCopy copy, ElementCompare compare);
NAD_EXPORT NAD_NODISCARD nad_Result nad_TreeSet_init(nad_TreeSet* set);
NAD_EXPORT NAD_NODISCARD nad_Result nad_TreeSet_recycle(nad_TreeSet* set);
NAD_EXPORT NAD_NODISCARD nad_Result nad_TreeSet_clear(nad_TreeSet* set);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_TreeSet(nad_TreeSet* set);
NAD_EXPORT NAD_NODISCARD nad_Result nad_TreeSet_copy(nad_TreeSet* destination, const nad_TreeSet* source);

/// Keeps an equal element that is already stored.
NAD_EXPORT NAD_NODISCARD nad_Result nad_TreeSet_add(nad_TreeSet* set, const void* element);
NAD_EXPORT int32_t nad_TreeSet_contains(nad_TreeSet* set, const void* element);
/// NADREL_ERROR_PARAM if absent.
NAD_EXPORT NAD_NODISCARD nad_Result nad_TreeSet_remove(nad_TreeSet* set, const void* element);

NAD_EXPORT NAD_NODISCARD nad_Result nad_TreeSet_iterator(const nad_TreeSet* set, nad_TreeSetIterator* iterator);
NAD_EXPORT int32_t nad_TreeSetIterator_hasNext(const nad_TreeSetIterator* iterator);
/// The next element in ascending order, or null.
NAD_EXPORT void* nad_TreeSetIterator_next(nad_TreeSetIterator* iterator);

}  // namespace nadrel
