/*
 * Keeps values in a height-balanced binary search tree whose nodes come from the container's
 * factory. Insertion and erasure both change the links first and then walk up from the lowest
 * changed node, refreshing heights and rotating where the sides differ by two. The compare
 * function must be set before any search, and has to keep the same order while the set holds
 * nodes.
 */
#include "runtime/container/pooled_set.h"

#include <algorithm>
#include <cstdlib>

#include "runtime/container/binary_tree.h"
#include "runtime/object.h"

namespace nadrel {
namespace {

int32_t heightOf(const SetNode* node) { return node ? node->height : 0; }

/// Positive when the right side is taller.
int32_t leanOf(const SetNode* node) { return heightOf(node->child[kRight]) - heightOf(node->child[kLeft]); }

void updateHeight(SetNode* node) {
  node->height = 1 + std::max(heightOf(node->child[kLeft]), heightOf(node->child[kRight]));
}

SetNode* rotate(nad_Set& set, SetNode* node, Side side) {
  SetNode* riser = rotateDown(set.root, node, side);
  // The node now lies below the riser, so its height has to be settled first.
  updateHeight(node);
  updateHeight(riser);
  return riser;
}

void rebalanceUpFrom(nad_Set& set, SetNode* node) {
  for (; node; node = node->parent) {
    updateHeight(node);
    const int32_t lean = leanOf(node);
    if (std::abs(lean) < 2) continue;
    const Side tall = lean > 0 ? kRight : kLeft;
    // When the tall child leans the other way, as with leans of 2 and -1, one rotation would only
    // move the excess across, so the child is rotated first.
    if (leanOf(node->child[tall]) * lean < 0) rotate(set, node->child[tall], tall);
    node = rotate(set, node, opposite(tall));
  }
}

TreePosition<SetNode> search(nad_Set& set, uint64_t value) {
  return searchTree(set.root, [&](const SetNode* node) { return set.compare(value, node->value); });
}

/// Takes the node out of the tree and returns the lowest node whose children have changed.
SetNode* unlink(nad_Set& set, SetNode* node) {
  const auto [left, right] = node->child;
  if (!left || !right) {
    replaceSubtree(set.root, node, left ? left : right);
    return node->parent;
  }
  SetNode* successor = outermost(right, kLeft);
  SetNode* lowest = successor;
  if (successor != right) {
    // Erasing 5 with children 3 and 9, where 9 has left child 7, moves 7 into its place; heights
    // then need refreshing from 9 upwards. Relinking instead of copying the value keeps 7's node
    // at its address.
    lowest = successor->parent;
    replaceSubtree(set.root, successor, successor->child[kRight]);
    setChild(successor, kRight, right);
  }
  replaceSubtree(set.root, node, successor);
  setChild(successor, kLeft, left);
  return lowest;
}

}  // namespace

nad_Result nad_construct_SetFactory(nad_SetFactory* factory, nad_Heap2* heap) {
  return nad_construct_Factory(factory, heap);
}

nad_Result nad_construct_Set(nad_Set* set, nad_Heap2* heap) { return constructOnHeap(set, heap); }

SetNode* nad_Set_insert(nad_Set* set, uint64_t value) {
  const TreePosition position = search(*set, value);
  if (SetNode* equal = *position.link) {
    equal->value = value;
    return equal;
  }
  auto* node = allocateNode<SetNode>(*set);
  if (!node) return nullptr;
  *node = {.value = value, .parent = position.parent};
  *position.link = node;
  // Also gives the new node its height, which starts at 0.
  rebalanceUpFrom(*set, node);
  ++set->count;
  return node;
}

SetNode* nad_Set_find(nad_Set* set, uint64_t value) { return *search(*set, value).link; }

nad_Result nad_Set_erase(nad_Set* set, SetNode* node) {
  rebalanceUpFrom(*set, unlink(*set, node));
  --set->count;
  return nad_Factory_free(set->factory, node);
}

SetNode* nad_Set_getFront(const nad_Set* set) { return outermost(set->root, kLeft); }

SetNode* nad_SetIterator_getNext(SetNode* node) { return successorOf(node); }

// The front has no left child, so unlink never needs a successor here.
nad_Result nad_Set_clear(nad_Set* set) {
  nad_Result result = NADREL_OK;
  while (set->root) result |= nad_Set_erase(set, nad_Set_getFront(set));
  return result;
}

nad_Result nad_Set_recycle(nad_Set* set) {
  const nad_Result cleared = nad_Set_clear(set);
  return cleared | nad_Container_recycle(set);
}

nad_Result nad_destruct_Set(nad_Set* set) { return recycleAndClear(set, nad_Set_recycle); }

}  // namespace nadrel
