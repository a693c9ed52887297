#pragma once

#include <array>

#include "runtime/container/factory.h"

namespace nadrel {

struct SetNode {
  uint64_t value;
  int32_t height;  ///< 1 for a leaf.
  SetNode* parent;
  std::array<SetNode*, 2> child;
};

using nad_SetFactory = nad_Factory;

/// An ordered set of 64-bit values on an AVL tree. A node stays where it is until it is erased. Before use, store a
/// compare function and give the set a factory of SetNode-sized objects.
struct nad_Set : nad_Container {
  int32_t (*compare)(uint64_t a, uint64_t b);  ///< -1, 0 or +1.
  SetNode* root;
  uint32_t count;
};

NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_SetFactory(nad_SetFactory* factory, nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_Set(nad_Set* set, nad_Heap2* heap);
/// Overwrites an equal value. Null when there is no node to be had.
NAD_EXPORT SetNode* nad_Set_insert(nad_Set* set, uint64_t value);
NAD_EXPORT SetNode* nad_Set_find(nad_Set* set, uint64_t value);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Set_erase(nad_Set* set, SetNode* node);
/// These two walk the set in ascending order and answer null at its end.
NAD_EXPORT SetNode* nad_Set_getFront(const nad_Set* set);
NAD_EXPORT SetNode* nad_SetIterator_getNext(SetNode* node);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Set_clear(nad_Set* set);
NAD_EXPORT NAD_NODISCARD nad_Result nad_Set_recycle(nad_Set* set);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_Set(nad_Set* set);

}  // namespace nadrel
