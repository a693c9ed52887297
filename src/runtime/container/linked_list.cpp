/*
 * Keeps a doubly linked list inside one growable array, linking nodes by index so that growth may
 * move them without breaking the links. An erased node stays in the array with its index queued
 * for reuse, and insertion takes from that queue before it grows the array. A separately allocated
 * pair of links acts as node -1 and closes the chain into a ring. Only init allocates that pair,
 * so insertion fails until init has run.
 */
#include "runtime/container/linked_list.h"

#include "runtime/heap/heap_array.h"
#include "runtime/math/rounding.h"
#include "runtime/object.h"

namespace nadrel {
namespace {

constexpr int32_t kNone = -1;

/// The element follows in memory, and is constructed exactly while the node is live.
struct Node {
  const nad_LinkedList* owner;
  bool isLive;
  IndexLinks links;

  void* element() const { return const_cast<Node*>(this + 1); }
};

NAD_NODISCARD nad_Result constructNode(void* memory, void* list) {
  *static_cast<Node*>(memory) = {static_cast<nad_LinkedList*>(list)};
  return NADREL_OK;
}

NAD_NODISCARD nad_Result destructNode(void* memory) {
  Node& node = *static_cast<Node*>(memory);
  // Clearing the flag first makes a second call do nothing: erase destructs the node, which stays
  // in the array and may be destructed again when that is cleared.
  return std::exchange(node.isLive, false) ? node.owner->element.destroy(node.element()) : NADREL_OK;
}

/// The array copies nodes only when it moves them, so the destination is fresh.
NAD_NODISCARD nad_Result copyNode(void* destination, const void* source) {
  const Node& from = *static_cast<const Node*>(source);
  const Node& to = *static_cast<Node*>(destination) = from;
  return from.isLive ? from.owner->element.createCopy(to.element(), from.element()) : NADREL_OK;
}

Node& nodeAt(const nad_LinkedList& list, int32_t index) { return *reinterpret_cast<Node*>(list.nodes.at(index)); }

// Treating the ends as node -1 spares join any special case for the first and last node. That
// index needs ends to be allocated.
IndexLinks& linksAt(const nad_LinkedList& list, int32_t index) {
  return index == kNone ? *list.ends : nodeAt(list, index).links;
}

// Before init there is no ends block to read, so the iterator finds no neighbours.
IndexLinks neighboursOf(const nad_LinkedListIterator& iterator) {
  return iterator.list->ends ? linksAt(*iterator.list, iterator.index) : IndexLinks{kNone, kNone};
}

void join(nad_LinkedList& list, int32_t first, int32_t second) {
  linksAt(list, first).next = second;
  linksAt(list, second).previous = first;
}

/// kNone when the heap is full.
int32_t takeFreeNode(nad_LinkedList& list) {
  if (const void* reusable = nad_ArrayDeque_getFirst(&list.freeIndices)) {
    const int32_t index = firstWordOf(reusable);
    (void)nad_ArrayDeque_popFirst(&list.freeIndices);  // Not empty, and its indices have no destructor.
    return index;
  }
  // The grown array's last slot is the new node: growing from 3 to 4 yields index 3.
  return nad_ArrayList_resize(&list.nodes, list.nodes.count + 1) == NADREL_OK ? list.nodes.count - 1 : kNone;
}

NAD_NODISCARD nad_Result insertBefore(nad_LinkedList& list, int32_t successor, const void* element) {
  if (!list.ends) return NADREL_ERROR_STATE;
  const int32_t index = takeFreeNode(list);
  if (index == kNone) return NADREL_ERROR_MALLOC;

  Node& node = nodeAt(list, index);
  node.isLive = true;
  const nad_Result copied = list.element.createCopy(node.element(), element);
  // With nodes 0 and 1 and successor -1, ends.previous is 1, so new node 2 is joined after 1 and
  // then before the ends. The old predecessor has to be read before the second join overwrites it.
  join(list, linksAt(list, successor).previous, index);
  join(list, index, successor);
  ++list.count;
  return copied;
}

}  // namespace

nad_Result nad_construct_LinkedList(nad_LinkedList* list, nad_Heap2* heap, uint32_t elementSize) {
  *list = {.heap = heap, .element = {elementSize, heap}};
  NAD_TRY(nad_construct_ArrayDeque(&list->freeIndices, heap, sizeof(int32_t)));
  // Rounding the element size up keeps the next node in the array aligned: at an alignment of 8, a
  // 5-byte element takes 8 bytes.
  NAD_TRY(nad_construct_ArrayList(&list->nodes, heap, sizeof(Node) + roundUp(elementSize, alignof(Node))));
  return nad_ArrayList_setElementFunc(&list->nodes, list, constructNode, destructNode, copyNode);
}

nad_Result nad_LinkedList_init(nad_LinkedList* list) {
  NAD_TRY(nad_LinkedList_recycle(list));
  NAD_TRY(reallocateZeroed(list->heap, list->ends));
  // Zeroed links would name node 0, so an empty list needs both ends set to -1.
  join(*list, kNone, kNone);
  return NADREL_OK;
}

nad_Result nad_LinkedList_clear(nad_LinkedList* list) { return nad_LinkedList_init(list); }

nad_Result nad_LinkedList_recycle(nad_LinkedList* list) {
  // The nodes must go first, as destructNode reads the element functions that reconstruction
  // resets. Errors are combined so that a failure here doesn't keep the rest from being freed.
  const nad_Result cleared = nad_ArrayList_clear(&list->nodes) | nad_ArrayDeque_clear(&list->freeIndices);
  release(list->heap, list->ends);
  return cleared | nad_construct_LinkedList(list, list->heap, list->element.size);
}

nad_Result nad_destruct_LinkedList(nad_LinkedList* list) { return recycleAndClear(list, nad_LinkedList_recycle); }

nad_Result nad_LinkedList_setElementFunc(nad_LinkedList* list, void*, ElementConstruct construct,
                                         ElementDestruct destruct, ElementCopy copy) {
  return list->element.setFunctions(nullptr, construct, destruct, copy);
}

nad_Result nad_LinkedList_add(nad_LinkedList* list, const void* element) { return insertBefore(*list, kNone, element); }

nad_Result nad_LinkedList_insert(nad_LinkedList* list, const nad_LinkedListIterator* iterator, const void* element) {
  return iterator ? insertBefore(*list, iterator->index, element) : NADREL_ERROR_PARAM;
}

nad_Result nad_LinkedList_erase(nad_LinkedList* list, nad_LinkedListIterator* iterator) {
  if (!iterator) return NADREL_ERROR_PARAM;
  if (iterator->index == kNone) return NADREL_ERROR_STATE;
  NAD_TRY(nad_ArrayDeque_addLast(&list->freeIndices, &iterator->index));  // First, as it is the step that can fail.

  Node& node = nodeAt(*list, iterator->index);
  // The erased node still holds its own links after this. Erasing 1 from 0, 1, 2 leaves the
  // iterator at 0, whose next is 2; erasing the first node leaves it at -1.
  join(*list, node.links.previous, node.links.next);
  iterator->index = node.links.previous;
  --list->count;
  return destructNode(&node);
}

nad_Result nad_LinkedList_toArray(const nad_LinkedList* list, void* out) {
  if (list->count == 0) return NADREL_ERROR_STATE;
  if (!out) return NADREL_ERROR_PARAM;
  nad_LinkedListIterator iterator{list, kNone};
  nad_Result result = NADREL_OK;
  for (uint32_t position = 0; position < list->count; ++position) {
    result |= list->element.assign(list->element.at(out, position), nad_LinkedListIterator_next(&iterator));
  }
  return result;
}

nad_Result nad_LinkedList_first(const nad_LinkedList* list, nad_LinkedListIterator* iterator) {
  if (!iterator) return NADREL_ERROR_PARAM;
  *iterator = {list, kNone};
  return NADREL_OK;
}

nad_Result nad_LinkedList_last(const nad_LinkedList* list, nad_LinkedListIterator* iterator) {
  return nad_LinkedList_first(list, iterator);
}

int32_t nad_LinkedListIterator_hasNext(const nad_LinkedListIterator* iterator) {
  return neighboursOf(*iterator).next != kNone;
}

// At -1 this asks about the last node, so it is true for a non-empty list.
int32_t nad_LinkedListIterator_hasPrev(const nad_LinkedListIterator* iterator) {
  return neighboursOf(*iterator).previous != kNone;
}

void* nad_LinkedListIterator_next(nad_LinkedListIterator* iterator) {
  iterator->index = neighboursOf(*iterator).next;
  return iterator->index == kNone ? nullptr : nodeAt(*iterator->list, iterator->index).element();
}

}  // namespace nadrel
