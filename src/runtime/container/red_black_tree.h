#pragma once

#include <array>

#include "runtime/container/element_type.h"
#include "runtime/heap/heap.h"

namespace nadrel {

/// The element follows the node in the same heap block.
struct RedBlackNode {
  RedBlackNode* parent;
  std::array<RedBlackNode*, 2> child;
  uint32_t isRed;

  void* element() { return this + 1; }
};

/// An ordered set of fixed-size elements. The element functions' results are OR-ed into each call's result and do not
/// stop it. Serves one thread at a time.
struct nad_RedBlackTree {
  nad_Heap2* heap;
  uint32_t count;
  RedBlackNode* root;
  ElementType element;
  ElementCompare compare;  ///< Null for compareFirstWords.
};

/// Invalid once the tree changes.
struct nad_RedBlackTreeIterator {
  const nad_RedBlackTree* tree;
  RedBlackNode* next;
};

/// The wrapping difference of the first 32-bit words: a consistent order only among words within 2^31 of each other.
int32_t compareFirstWords(const void* a, const void* b);

NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_RedBlackTree(nad_RedBlackTree* tree, nad_Heap2* heap,
                                                               uint32_t elementSize);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RedBlackTree_setElementFunc(nad_RedBlackTree* tree, void* argument,
                                                                    ElementConstruct construct,
                                                                    ElementDestruct destruct, ElementCopy copy,
                                                                    ElementCompare compare);
/// These four destruct and free every element.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RedBlackTree_init(nad_RedBlackTree* tree);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RedBlackTree_recycle(nad_RedBlackTree* tree);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RedBlackTree_clear(nad_RedBlackTree* tree);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_RedBlackTree(nad_RedBlackTree* tree);

/// The destination takes the source's element type too. NADREL_ERROR_MALLOC leaves it empty.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RedBlackTree_copy(nad_RedBlackTree* destination,
                                                          const nad_RedBlackTree* source);
/// The stored equal element, or null.
NAD_EXPORT void* nad_RedBlackTree_get(nad_RedBlackTree* tree, const void* element);
/// An equal element that is already stored is overwritten only if `replace` is set.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RedBlackTree_insert(nad_RedBlackTree* tree, const void* element,
                                                            uint32_t replace);
/// NADREL_ERROR_PARAM if absent. May move the next smaller element.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RedBlackTree_delete(nad_RedBlackTree* tree, const void* element);
/// Does nothing: the runtime never writes output.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RedBlackTree_print(const nad_RedBlackTree* tree);

/// Iterates in ascending order.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RedBlackTree_iterator(const nad_RedBlackTree* tree,
                                                              nad_RedBlackTreeIterator* iterator);
NAD_EXPORT int32_t nad_RedBlackTreeIterator_hasNext(const nad_RedBlackTreeIterator* iterator);
/// Null at the end.
NAD_EXPORT RedBlackNode* nad_RedBlackTreeIterator_next(nad_RedBlackTreeIterator* iterator);

/// Fills an empty tree with the source's shape and elements, under its own element type.
NAD_NODISCARD nad_Result copyTreeNodes(nad_RedBlackTree& destination, const nad_RedBlackTree& source);

}  // namespace nadrel
