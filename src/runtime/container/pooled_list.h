#pragma once

#include "runtime/container/factory.h"

namespace nadrel {

struct ListNode {
  uint64_t value;
  ListNode* previous;
  ListNode* next;
};

using nad_ListFactory = nad_Factory;

/// A doubly linked list of 64-bit values. Before use, give it a factory of ListNode-sized objects.
struct nad_List : nad_Container {
  ListNode* head;
  ListNode* tail;
  uint32_t count;
};

NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_ListFactory(nad_ListFactory* factory, nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_List(nad_List* list, nad_Heap2* heap);
/// Appends when `before` is null. Null when there is no node to be had.
NAD_EXPORT ListNode* nad_List_insert(nad_List* list, uint64_t value, ListNode* before);
NAD_EXPORT NAD_NODISCARD nad_Result nad_List_erase(nad_List* list, ListNode* node);
/// The first node with that value, or null.
NAD_EXPORT ListNode* nad_List_find(const nad_List* list, uint64_t value);
/// Both lists must use the same factory.
NAD_EXPORT NAD_NODISCARD nad_Result nad_List_swap(nad_List* a, nad_List* b);
NAD_EXPORT NAD_NODISCARD nad_Result nad_List_clear(nad_List* list);
NAD_EXPORT NAD_NODISCARD nad_Result nad_List_recycle(nad_List* list);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_List(nad_List* list);

}  // namespace nadrel
