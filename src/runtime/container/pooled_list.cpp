/*
 * Links nodes taken from the container's factory into a doubly linked list, and hands them back
 * when they are erased. Link changes within a list go through join, which writes head or tail when
 * one side is missing.
 */
#include "runtime/container/pooled_list.h"

#include "runtime/object.h"

namespace nadrel {
namespace {

/// Makes two nodes neighbours; null stands for an end of the list.
void join(nad_List& list, ListNode* first, ListNode* second) {
  (first ? first->next : list.head) = second;
  (second ? second->previous : list.tail) = first;
}

}  // namespace

nad_Result nad_construct_ListFactory(nad_ListFactory* factory, nad_Heap2* heap) {
  return nad_construct_Factory(factory, heap);
}

nad_Result nad_construct_List(nad_List* list, nad_Heap2* heap) { return constructOnHeap(list, heap); }

ListNode* nad_List_insert(nad_List* list, uint64_t value, ListNode* before) {
  auto* node = allocateNode<ListNode>(*list);
  if (!node) return nullptr;
  node->value = value;
  // These two joins fill in both links of the new node. In an empty list they make it both head
  // and tail.
  join(*list, before ? before->previous : list->tail, node);
  join(*list, node, before);
  ++list->count;
  return node;
}

// The node must belong to this list, as the links and the count are changed without a check.
nad_Result nad_List_erase(nad_List* list, ListNode* node) {
  join(*list, node->previous, node->next);
  --list->count;
  return nad_Factory_free(list->factory, node);
}

ListNode* nad_List_find(const nad_List* list, uint64_t value) {
  ListNode* node = list->head;
  while (node && node->value != value) node = node->next;
  return node;
}

nad_Result nad_List_swap(nad_List* a, nad_List* b) {
  std::swap(a->head, b->head);
  std::swap(a->tail, b->tail);
  std::swap(a->count, b->count);
  return NADREL_OK;
}

nad_Result nad_List_clear(nad_List* list) {
  nad_Result result = NADREL_OK;
  while (list->head) result |= nad_List_erase(list, list->head);
  return result;
}

nad_Result nad_List_recycle(nad_List* list) {
  // Comes first, since erasing returns each node to the factory.
  const nad_Result cleared = nad_List_clear(list);
  return cleared | nad_Container_recycle(list);
}

nad_Result nad_destruct_List(nad_List* list) { return recycleAndClear(list, nad_List_recycle); }

}  // namespace nadrel
