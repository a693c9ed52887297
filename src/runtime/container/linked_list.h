#pragma once

#include "runtime/container/array_deque.h"
#include "runtime/container/array_list.h"

namespace nadrel {

/// Node indices, -1 for none. Also the list's ends, where `next` is the first node and `previous` the last.
struct IndexLinks {
  int32_t next;
  int32_t previous;
};

/// A doubly linked list of fixed-size elements in one array. Adding may move the elements, but iterators stay valid.
/// The list must not move once constructed. Serves one thread at a time.
struct nad_LinkedList {
  nad_Heap2* heap;
  uint32_t count;
  nad_ArrayList nodes;
  nad_ArrayDeque freeIndices;
  IndexLinks* ends;  ///< Null before init.
  ElementType element;
};

struct nad_LinkedListIterator {
  const nad_LinkedList* list;
  int32_t index;  ///< -1 is both before the first node and after the last.
};

NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_LinkedList(nad_LinkedList* list, nad_Heap2* heap,
                                                             uint32_t elementSize);
/// These three empty the list and forget its element functions.
NAD_EXPORT NAD_NODISCARD nad_Result nad_LinkedList_init(nad_LinkedList* list);
NAD_EXPORT NAD_NODISCARD nad_Result nad_LinkedList_clear(nad_LinkedList* list);
NAD_EXPORT NAD_NODISCARD nad_Result nad_LinkedList_recycle(nad_LinkedList* list);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_LinkedList(nad_LinkedList* list);
/// `argument` is ignored: `construct` always receives the list's heap.
NAD_EXPORT NAD_NODISCARD nad_Result nad_LinkedList_setElementFunc(nad_LinkedList* list, void* argument,
                                                                  ElementConstruct construct, ElementDestruct destruct,
                                                                  ElementCopy copy);

NAD_EXPORT NAD_NODISCARD nad_Result nad_LinkedList_add(nad_LinkedList* list, const void* element);
/// Inserts before the iterator's node, or appends when it is at -1.
NAD_EXPORT NAD_NODISCARD nad_Result nad_LinkedList_insert(nad_LinkedList* list, const nad_LinkedListIterator* iterator,
                                                          const void* element);
/// Erases the iterator's node and steps back, so that `next` goes on with the following one. NADREL_ERROR_STATE at -1.
NAD_EXPORT NAD_NODISCARD nad_Result nad_LinkedList_erase(nad_LinkedList* list, nad_LinkedListIterator* iterator);
/// Assigns every element, in order, onto `out`. NADREL_ERROR_STATE for an empty list.
NAD_EXPORT NAD_NODISCARD nad_Result nad_LinkedList_toArray(const nad_LinkedList* list, void* out);

/// Both put the iterator at -1.
NAD_EXPORT NAD_NODISCARD nad_Result nad_LinkedList_first(const nad_LinkedList* list, nad_LinkedListIterator* iterator);
NAD_EXPORT NAD_NODISCARD nad_Result nad_LinkedList_last(const nad_LinkedList* list, nad_LinkedListIterator* iterator);
NAD_EXPORT int32_t nad_LinkedListIterator_hasNext(const nad_LinkedListIterator* iterator);
NAD_EXPORT int32_t nad_LinkedListIterator_hasPrev(const nad_LinkedListIterator* iterator);
/// Null after the last element; the call after that starts over.
NAD_EXPORT void* nad_LinkedListIterator_next(nad_LinkedListIterator* iterator);

}  // namespace nadrel
