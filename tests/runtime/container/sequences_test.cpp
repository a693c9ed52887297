/*
 * Runs each container side by side with a standard one through the same random steps and compares
 * the two after each change. The fixture makes allocations fail now and then; a step that fails is
 * left out of the model, so the container must be unchanged by it. Its element functions also
 * count constructions and destructions, so a leaked or twice constructed element fails the test.
 * Shorter tests with fixed values cover errors from element functions, the order of equal elements
 * and lists that share one node factory.
 */
#include <algorithm>
#include <deque>
#include <span>

#include "counted_element.h"
#include "runtime/container/integer_queue.h"
#include "runtime/container/linked_list.h"
#include "runtime/container/pooled_list.h"
#include "runtime/container/priority_queue.h"

namespace nadrel {
namespace {

using Sequences = CountedElementTest;

// A view of the list's own storage, to be used before the list changes again.
std::span<const int32_t> valuesOf(const nad_ArrayList& list) {
  return {static_cast<int32_t*>(list.data), static_cast<size_t>(list.count)};
}

TEST_F(Sequences, ArrayListMatchesAVector) {
  std::array<nad_ArrayList, 2> lists;
  for (nad_ArrayList& list : lists) {
    EXPECT_EQ(nad_construct_ArrayList(&list, heap, sizeof(int32_t)), NADREL_OK);
    EXPECT_EQ(nad_ArrayList_setElementFunc(&list, nullptr, construct, destruct, copy), NADREL_OK);
  }
  std::vector<int32_t> model;
  randomSteps([&](bool grow, int32_t value) {
    // The index may equal the size. An insertion there appends, while an erasure there must be
    // refused; on an empty list that is the only case.
    const int32_t index = below(model.size() + 1);
    if (grow) {
      if (succeeded(nad_ArrayList_insert(&lists[0], index, &value))) model.insert(model.begin() + index, value);
    } else {
      EXPECT_EQ(nad_ArrayList_erase(&lists[0], index), index < std::ssize(model) ? NADREL_OK : NADREL_ERROR_PARAM);
      if (index < std::ssize(model)) model.erase(model.begin() + index);
    }
    // The copy replaces what the last step left in the second list. It may run out of memory too,
    // and then the first list is checked instead.
    const bool copied = succeeded(nad_ArrayList_copy(&lists[1], &lists[0]));
    EXPECT_TRUE(std::ranges::equal(valuesOf(lists[copied ? 1 : 0]), model));
  });
  // The order matters, as the capacity depends on what went before: 8 is kept when the count falls
  // to 2 but drops to 4 at a count of 1. A count of 16 gets 32 and not just 16.
  for (const auto& [count, capacity] : {std::pair{0, 4}, {5, 8}, {2, 8}, {1, 4}, {16, 32}}) {
    EXPECT_EQ(nad_ArrayList_resize(&lists[0], count), NADREL_OK);
    EXPECT_EQ(lists[0].capacity, capacity);
  }
  for (nad_ArrayList& list : lists) EXPECT_EQ(nad_destruct_ArrayList(&list), NADREL_OK);
}

TEST_F(Sequences, ArrayDequeMatchesADeque) {
  std::array<nad_ArrayDeque, 2> deques;
  for (nad_ArrayDeque& deque : deques) {
    EXPECT_EQ(nad_construct_ArrayDeque(&deque, heap, sizeof(int32_t)), NADREL_OK);
    EXPECT_EQ(nad_ArrayDeque_setElementFunc(&deque, nullptr, construct, destruct, copy), NADREL_OK);
  }
  std::deque<int32_t> model;
  randomSteps([&](bool grow, int32_t value) {
    const bool front = below(2);
    if (grow) {
      const auto add = front ? nad_ArrayDeque_addFirst : nad_ArrayDeque_addLast;
      if (succeeded(add(&deques[0], &value))) model.insert(front ? model.begin() : model.end(), value);
    } else {
      const auto pop = front ? nad_ArrayDeque_popFirst : nad_ArrayDeque_popLast;
      EXPECT_EQ(pop(&deques[0]), model.empty() ? NADREL_ERROR_STATE : NADREL_OK);
      if (!model.empty()) model.erase(front ? model.begin() : model.end() - 1);
    }
    // Reading the copy checks the original as well. When the copy fails, the original is read
    // directly.
    const nad_ArrayDeque& checked = deques[succeeded(nad_ArrayDeque_copy(&deques[1], &deques[0])) ? 1 : 0];
    ASSERT_EQ(nad_ArrayDeque_getFirst(&checked) == nullptr, model.empty());
    // Ends this step only. The model's front and back must not be read when it is empty.
    if (model.empty()) return;
    EXPECT_EQ(firstWordOf(nad_ArrayDeque_getFirst(&checked)), model.front());
    EXPECT_EQ(firstWordOf(nad_ArrayDeque_getLast(&checked)), model.back());
  });
  for (nad_ArrayDeque& deque : deques) EXPECT_EQ(nad_destruct_ArrayDeque(&deque), NADREL_OK);
}

// The values 6 and 7 choose which element function fails, so each error can be traced to one call.
// The construct function stays null, and a plain heap is enough because nothing is counted.
TEST(ElementFunctions, TheirFailuresReachTheCaller) {
  // Copies of the value 7 fail, as a deep copy that finds no memory would.
  const ElementCopy failOnSeven = [](void* destination, const void* source) -> nad_Result {
    std::memcpy(destination, source, sizeof(int32_t));
    return firstWordOf(source) == 7 ? NADREL_ERROR_MALLOC : NADREL_OK;
  };
  const ElementDestruct failOnSix = [](void* element) -> nad_Result {
    return firstWordOf(element) == 6 ? NADREL_ERROR_INTERNAL : NADREL_OK;
  };
  TestHeap heap(1 << 16);
  const int32_t six = 6, seven = 7;
  nad_ArrayDeque deque;
  ASSERT_EQ(nad_construct_ArrayDeque(&deque, heap, sizeof(int32_t)), NADREL_OK);
  ASSERT_EQ(nad_ArrayDeque_setElementFunc(&deque, nullptr, nullptr, failOnSix, failOnSeven), NADREL_OK);
  EXPECT_EQ(nad_ArrayDeque_addLast(&deque, &seven), NADREL_ERROR_MALLOC);
  EXPECT_EQ(nad_ArrayDeque_addLast(&deque, &six), NADREL_OK);
  // The 6 went in without trouble; its error appears when it is destructed on leaving the deque.
  EXPECT_EQ(nad_ArrayDeque_popLast(&deque), NADREL_ERROR_INTERNAL);
  EXPECT_EQ(nad_destruct_ArrayDeque(&deque), NADREL_OK);

  nad_ArrayList list;
  ASSERT_EQ(nad_construct_ArrayList(&list, heap, sizeof(int32_t)), NADREL_OK);
  ASSERT_EQ(nad_ArrayList_setElementFunc(&list, nullptr, nullptr, failOnSix, failOnSeven), NADREL_OK);
  EXPECT_EQ(nad_ArrayList_add(&list, &seven), NADREL_ERROR_MALLOC);
  EXPECT_EQ(nad_ArrayList_add(&list, &six), NADREL_OK);
  EXPECT_EQ(nad_ArrayList_resize(&list, 1), NADREL_ERROR_INTERNAL);
  EXPECT_EQ(nad_destruct_ArrayList(&list), NADREL_OK);
}

TEST_F(Sequences, PriorityQueueYieldsTheGreatestFirst) {
  nad_PriorityQueue queue;
  EXPECT_EQ(nad_construct_PriorityQueue(&queue, heap, sizeof(int32_t)), NADREL_OK);
  EXPECT_EQ(nad_PriorityQueue_setElementFunc(&queue, nullptr, construct, destruct, copy, nullptr), NADREL_OK);
  // Sorted downwards, so begin() is the greatest value, and equal values are all kept.
  std::multiset<int32_t, std::greater<>> model;
  randomSteps([&](bool grow, int32_t value) {
    if (grow && succeeded(nad_PriorityQueue_add(&queue, &value))) model.insert(value);
    // Only shrinking steps look at the front, and an empty queue is never popped here.
    if (grow || model.empty()) return;
    EXPECT_EQ(firstWordOf(nad_PriorityQueue_front(&queue)), model.extract(model.begin()).value());
    EXPECT_EQ(nad_PriorityQueue_pop(&queue), NADREL_OK);
  });
  EXPECT_EQ(nad_destruct_PriorityQueue(&queue), NADREL_OK);
}

// The coarsest matcher's choice among equally good candidates rests on this.
TEST_F(Sequences, PriorityQueueBreaksTiesInAFixedWay) {
  using Tagged = std::array<int32_t, 2>;
  const auto tagAfterOnePop = [&](std::initializer_list<Tagged> elements) {
    nad_PriorityQueue queue;
    EXPECT_EQ(nad_construct_PriorityQueue(&queue, heap, sizeof(Tagged)), NADREL_OK);
    // Runs after the return value has been read, so the tag is taken while the queue still owns
    // the element.
    const ScopeGuard destroy([&] { EXPECT_EQ(nad_destruct_PriorityQueue(&queue), NADREL_OK); });
    for (const Tagged& element : elements) EXPECT_EQ(nad_PriorityQueue_add(&queue, &element), NADREL_OK);
    EXPECT_EQ(nad_PriorityQueue_pop(&queue), NADREL_OK);
    return (*static_cast<Tagged*>(nad_PriorityQueue_front(&queue)))[1];
  };
  // Only the first number is compared. If the tag counted too, 'c' would be popped first and 'b'
  // would be left in front. As in a binary heap, 'a' leaves the root and the last element, 'c',
  // takes its place and stays there among equals.
  EXPECT_EQ(tagAfterOnePop({{5, 'a'}, {5, 'b'}, {5, 'c'}}), 'c');
  // Here the last element is the small {1, 0}, which has to sink below the two fives; of these
  // equals, the one added later moves up.
  EXPECT_EQ(tagAfterOnePop({{9, 0}, {5, 'a'}, {5, 'b'}, {1, 0}}), 'b');
}

TEST_F(Sequences, IntegerQueueRemovesTheGreatestOrAGivenValue) {
  nad_PriorityQueueInt64 queue;
  nad_construct_PriorityQueueInt64(&queue, heap);
  std::multiset<int64_t, std::greater<>> model;
  randomSteps([&](bool grow, int32_t value) {
    if (grow) {
      if (succeeded(nad_PriorityQueueInt64_add(&queue, value))) model.insert(value);
    } else if (below(3) == 0) {
      // An empty queue answers -1. The values run from -100 to 99, so -1 can also be a stored
      // value, and the answer alone does not tell the two apart.
      EXPECT_EQ(nad_PriorityQueueInt64_remove(&queue), model.empty() ? -1 : model.extract(model.begin()).value());
    } else {
      // Extracting by value takes one element out of the model, so of several equal values the
      // queue must remove just one.
      EXPECT_EQ(nad_PriorityQueueInt64_removeX(&queue, value),
                model.extract(value) ? NADREL_OK : NADREL_ERROR_NOT_FOUND);
    }
    // Removing a value from the middle can leave its replacement out of order with its parent or
    // its children. Checking the whole array shows this at once, not only when a wrong value
    // reaches the front.
    EXPECT_TRUE(std::is_heap(queue.data, queue.data + queue.count));
  });
  nad_destruct_PriorityQueueInt64(&queue);
}

TEST_F(Sequences, LinkedListMatchesAVectorAndReusesItsNodes) {
  nad_LinkedList list;
  EXPECT_EQ(nad_construct_LinkedList(&list, heap, sizeof(int32_t)), NADREL_OK);
  ASSERT_EQ(nad_LinkedList_init(&list), NADREL_OK);
  EXPECT_EQ(nad_LinkedList_setElementFunc(&list, nullptr, construct, destruct, copy), NADREL_OK);
  std::vector<int32_t> model;
  size_t longest = 0;
  randomSteps([&](bool grow, int32_t value) {
    const int32_t index = below(model.size() + 1);
    nad_LinkedListIterator iterator;
    EXPECT_EQ(nad_LinkedList_first(&list, &iterator), NADREL_OK);
    // Calls next index + 1 times, so that element `index` is the one returned last: three calls
    // for index 2. When the index equals the size, the last call runs off the end and the
    // insertion below appends.
    for (int32_t step = 0; step <= index; ++step) nad_LinkedListIterator_next(&iterator);
    if (grow) {
      if (succeeded(nad_LinkedList_insert(&list, &iterator, &value))) model.insert(model.begin() + index, value);
    } else if (index < std::ssize(model) && succeeded(nad_LinkedList_erase(&list, &iterator))) {
      model.erase(model.begin() + index);
      // After an erasure the iterator goes on with the element that moved into this index. Erasing
      // index 2 of 4 leaves one more to come, erasing index 3 of 4 leaves none.
      EXPECT_EQ(nad_LinkedListIterator_hasNext(&iterator), index < std::ssize(model));
    }
    std::vector<int32_t> values;
    EXPECT_EQ(nad_LinkedList_first(&list, &iterator), NADREL_OK);
    while (const void* element = nad_LinkedListIterator_next(&iterator)) values.push_back(firstWordOf(element));
    EXPECT_EQ(values, model);
    longest = std::max(longest, model.size());
  });
  // As many nodes as the list ever held at once: erased nodes must be used again, and failed
  // insertions must not use any up.
  EXPECT_EQ(list.nodes.count, static_cast<int32_t>(longest));
  EXPECT_EQ(nad_destruct_LinkedList(&list), NADREL_OK);
}

TEST_F(Sequences, PooledListsShareAFixedFactory) {
  nad_ListFactory factory;
  EXPECT_EQ(nad_construct_ListFactory(&factory, heap), NADREL_OK);
  // Three nodes that cannot grow in number, shared by both lists.
  ASSERT_EQ(nad_Factory_init(&factory, false, sizeof(ListNode), 3), NADREL_OK);
  std::array<nad_List, 2> lists;
  for (nad_List& list : lists) {
    EXPECT_EQ(nad_construct_List(&list, heap), NADREL_OK);
    EXPECT_EQ(nad_Container_setFactory(&list, &factory), NADREL_OK);
  }
  // The last argument is the node to insert before, and null appends. The first list becomes 10,
  // 20, 30 and uses up the factory, so the 40 for the other list finds no node.
  ListNode* last = nad_List_insert(&lists[0], 30, nullptr);
  nad_List_insert(&lists[0], 10, last);
  ListNode* middle = nad_List_insert(&lists[0], 20, last);
  EXPECT_EQ(nad_List_insert(&lists[1], 40, nullptr), nullptr);

  EXPECT_EQ(nad_List_swap(&lists[0], &lists[1]), NADREL_OK);
  EXPECT_EQ(lists[1].head->next, nad_List_find(&lists[1], 20));
  // The swap moved the nodes themselves, so `middle` now belongs to the second list and must be
  // erased through it.
  EXPECT_EQ(nad_List_erase(&lists[1], middle), NADREL_OK);
  EXPECT_EQ(lists[1].tail->previous->value, 10u);
  // The erased node went back to the shared factory, and the other list gets that very node.
  EXPECT_EQ(nad_List_insert(&lists[0], 40, nullptr), middle);

  // Refused while the lists still hold nodes, so the lists must be destructed before their
  // factory.
  EXPECT_EQ(nad_destruct_Factory(&factory), NADREL_ERROR_STATE);
  for (nad_List& list : lists) EXPECT_EQ(nad_destruct_List(&list), NADREL_OK);
  EXPECT_EQ(nad_destruct_Factory(&factory), NADREL_OK);
}

}  // namespace
}  // namespace nadrel
