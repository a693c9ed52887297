#include "runtime/container/tree_set.h"

#include "runtime/object.h"

namespace nadrel {

nad_Result nad_construct_TreeSet(nad_TreeSet* set, nad_Heap2* heap, uint32_t elementSize) {
  set->reserved = nullptr;
  return nad_construct_RedBlackTree(&set->tree, heap, elementSize);
}

nad_Result nad_TreeSet_setElementFunc(nad_TreeSet* set, void* argument, ElementConstruct construct,
                                      ElementDestruct destruct, ElementCopy copy, ElementCompare compare) {
  return nad_RedBlackTree_setElementFunc(&set->tree, argument, construct, destruct, copy, compare);
}

nad_Result nad_TreeSet_init(nad_TreeSet* set) { return nad_TreeSet_clear(set); }

nad_Result nad_TreeSet_recycle(nad_TreeSet* set) { return nad_TreeSet_clear(set); }

nad_Result nad_TreeSet_clear(nad_TreeSet* set) { return nad_RedBlackTree_clear(&set->tree); }

nad_Result nad_destruct_TreeSet(nad_TreeSet* set) { return recycleAndClear(set, nad_TreeSet_clear); }

nad_Result nad_TreeSet_copy(nad_TreeSet* destination, const nad_TreeSet* source) {
  return nad_RedBlackTree_copy(&destination->tree, &source->tree);
}

nad_Result nad_TreeSet_add(nad_TreeSet* set, const void* element) {
  return nad_RedBlackTree_insert(&set->tree, element, false);
}

int32_t nad_TreeSet_contains(nad_TreeSet* set, const void* element) {
  return nad_RedBlackTree_get(&set->tree, element) != nullptr;
}

nad_Result nad_TreeSet_remove(nad_TreeSet* set, const void* element) {
  return nad_RedBlackTree_delete(&set->tree, element);
}

nad_Result nad_TreeSet_iterator(const nad_TreeSet* set, nad_TreeSetIterator* iterator) {
  return nad_RedBlackTree_iterator(&set->tree, iterator);
}

int32_t nad_TreeSetIterator_hasNext(const nad_TreeSetIterator* iterator) {
  return nad_RedBlackTreeIterator_hasNext(iterator);
}

void* nad_TreeSetIterator_next(nad_TreeSetIterator* iterator) {
  RedBlackNode* node = nad_RedBlackTreeIterator_next(iterator);
  return node ? node->element() : nullptr;
}

}  // namespace nadrel
