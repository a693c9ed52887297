/*
 * Runs a binary heap inside an array list, with the children of index i at 2i + 1 and 2i + 2 and
 * the greatest element at index 0. Adding and popping move a hole through the tree and write the
 * element being placed once, at its final position, rather than swapping at each step.
 */
#include "runtime/container/priority_queue.h"

#include "runtime/object.h"

namespace nadrel {
namespace {

bool isLess(const nad_PriorityQueue& queue, const void* a, const void* b) {
  return queue.compare ? queue.compare(a, b) < 0 : firstWordOf(a) < firstWordOf(b);
}

}  // namespace

nad_Result nad_construct_PriorityQueue(nad_PriorityQueue* queue, nad_Heap2* heap, uint32_t elementSize) {
  queue->compare = nullptr;
  return nad_construct_ArrayList(queue, heap, elementSize);
}

nad_Result nad_PriorityQueue_setElementFunc(nad_PriorityQueue* queue, void* argument, ElementConstruct construct,
                                            ElementDestruct destruct, ElementCopy copy, ElementCompare compare) {
  queue->compare = compare;
  return nad_ArrayList_setElementFunc(queue, argument, construct, destruct, copy);
}

nad_Result nad_PriorityQueue_init(nad_PriorityQueue* queue) { return nad_ArrayList_clear(queue); }

nad_Result nad_PriorityQueue_recycle(nad_PriorityQueue* queue) { return nad_ArrayList_clear(queue); }

nad_Result nad_PriorityQueue_clear(nad_PriorityQueue* queue) { return nad_ArrayList_clear(queue); }

nad_Result nad_destruct_PriorityQueue(nad_PriorityQueue* queue) {
  return recycleAndClear(queue, nad_PriorityQueue_clear);
}

nad_Result nad_PriorityQueue_add(nad_PriorityQueue* queue, const void* element) {
  int32_t hole = queue->count;
  NAD_TRY(nad_ArrayList_resize(queue, hole + 1));
  nad_Result result = NADREL_OK;
  // Adding 8 to 9, 5, 7 opens a hole at 3, moves 5 down into it and stores 8 at 1, giving 9, 8, 7,
  // 5.
  for (; hole > 0 && isLess(*queue, queue->at((hole - 1) / 2), element); hole = (hole - 1) / 2) {
    result |= queue->element.assign(queue->at(hole), queue->at((hole - 1) / 2));
  }
  return result | queue->element.assign(queue->at(hole), element);
}

void* nad_PriorityQueue_front(const nad_PriorityQueue* queue) { return queue->data; }

nad_Result nad_PriorityQueue_pop(nad_PriorityQueue* queue) {
  if (queue->count < 1) return NADREL_ERROR_STATE;
  const int32_t count = queue->count - 1;
  const std::byte* last = queue->at(count);

  int32_t hole = 0;
  nad_Result result = NADREL_OK;
  // The bound leaves out the last slot, whose element is the one being placed again.
  for (int32_t child = 1; child < count; child = 2 * hole + 1) {
    // Takes the greater child, or the right one when they are equal.
    if (child + 1 < count && !isLess(*queue, queue->at(child + 1), queue->at(child))) ++child;
    if (!isLess(*queue, last, queue->at(child))) break;
    result |= queue->element.assign(queue->at(hole), queue->at(child));
    hole = child;
  }
  result |= queue->element.assign(queue->at(hole), last);
  // Shrinking waits until the last element has been copied out of its slot.
  return result | nad_ArrayList_resize(queue, count);
}

}  // namespace nadrel
