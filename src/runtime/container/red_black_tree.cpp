/*
 * Stores elements in a red-black tree, each in one heap block with its node. The code keeps two
 * rules: a red node has no red child, and the paths down from a node all pass the same number of
 * black nodes. Insertion and deletion find their place with the same search, change the links and
 * then restore the rules by recolouring and rotating. Copying reproduces shape and colours, so it
 * needs no rebalancing.
 */
#include "runtime/container/red_black_tree.h"

#include "runtime/container/binary_tree.h"
#include "runtime/heap/heap_array.h"
#include "runtime/math/arm_integer.h"

namespace nadrel {
namespace {

using Node = RedBlackNode;

bool isRed(const Node* node) { return node && node->isRed; }

TreePosition<Node> search(nad_RedBlackTree& tree, const void* element) {
  const ElementCompare compare = tree.compare ? tree.compare : compareFirstWords;
  return searchTree(tree.root, [&](Node* node) { return compare(element, node->element()); });
}

/// Hangs a red node at an empty position, with its element not yet constructed. Null when the heap is full.
Node* attachNode(nad_RedBlackTree& tree, TreePosition<Node> position) {
  auto* node = reinterpret_cast<Node*>(allocate<std::byte>(tree.heap, int64_t{sizeof(Node)} + tree.element.size));
  if (!node) return nullptr;
  *node = {.parent = position.parent, .isRed = true};
  *position.link = node;
  ++tree.count;
  return node;
}

NAD_NODISCARD nad_Result freeNode(nad_RedBlackTree& tree, Node* node) {
  const nad_Result result = tree.element.destroy(node->element());
  release(tree.heap, node);
  --tree.count;
  return result;
}

NAD_NODISCARD nad_Result freeSubtree(nad_RedBlackTree& tree, Node* node) {
  if (!node) return NADREL_OK;
  nad_Result result = NADREL_OK;
  for (Node* child : node->child) result |= freeSubtree(tree, child);
  return result | freeNode(tree, node);
}

NAD_NODISCARD nad_Result copySubtree(nad_RedBlackTree& tree, TreePosition<Node> position, Node* source) {
  if (!source) return NADREL_OK;
  Node* node = attachNode(tree, position);
  if (!node) return NADREL_ERROR_MALLOC;
  node->isRed = source->isRed;
  nad_Result result = tree.element.createCopy(node->element(), source->element());
  for (const Side side : {kLeft, kRight}) result |= copySubtree(tree, {node, &node->child[side]}, source->child[side]);
  return result;
}

void rebalanceAfterInsert(nad_RedBlackTree& tree, Node* node) {
  while (isRed(node->parent)) {
    Node* parent = node->parent;
    // A red parent is never the root, which is black, so there is a grandparent.
    Node* grandparent = parent->parent;
    const Side side = sideOf(parent);
    grandparent->isRed = true;
    if (Node* uncle = grandparent->child[opposite(side)]; isRed(uncle)) {
      // Blackening both keeps the black counts equal, but the red grandparent may now clash with
      // its own parent.
      parent->isRed = uncle->isRed = false;
      node = grandparent;
      continue;
    }
    // With 1 at the root and 3 on its right, inserting 2 first turns 3 down below 2, then 1 down
    // below 2, which ends up black over two red nodes.
    if (sideOf(node) != side) rotateDown(tree.root, parent, side);
    rotateDown(tree.root, grandparent, opposite(side))->isRed = false;
    break;
  }
  tree.root->isRed = false;
}

/// The subtree at `node`, which may be null, has one black node too few on its paths.
void rebalanceAfterDelete(nad_RedBlackTree& tree, Node* parent, Node* node) {
  while (parent && !isRed(node)) {
    const Side near = parent->child[kLeft] == node ? kLeft : kRight;
    const Side far = opposite(near);
    // A red sibling is rotated above the parent, so the sibling examined next is black.
    if (isRed(parent->child[far])) {
      rotateDown(tree.root, parent, near)->isRed = false;
      parent->isRed = true;
    }
    Node* sibling = parent->child[far];
    // Reddening the sibling makes both sides equally short, so the shortage passes to the parent.
    if (!isRed(sibling->child[kLeft]) && !isRed(sibling->child[kRight])) {
      sibling->isRed = true;
      node = std::exchange(parent, parent->parent);
      continue;
    }
    // If only the near child is red, it rises to become the sibling, with the old one as its far
    // child.
    if (!isRed(sibling->child[far])) sibling = rotateDown(tree.root, sibling, far);
    rotateDown(tree.root, parent, near);
    // The sibling takes over the parent's colour, so the nodes above see no change; the blackened
    // parent makes up the shortage.
    sibling->isRed = parent->isRed;
    parent->isRed = sibling->child[far]->isRed = false;
    return;
  }
  // A red node turned black makes up for the missing one.
  if (node) node->isRed = false;
}

}  // namespace

int32_t compareFirstWords(const void* a, const void* b) { return wrappingSub(firstWordOf(a), firstWordOf(b)); }

nad_Result nad_construct_RedBlackTree(nad_RedBlackTree* tree, nad_Heap2* heap, uint32_t elementSize) {
  *tree = {.heap = heap, .element = {elementSize, heap}};
  return NADREL_OK;
}

nad_Result nad_RedBlackTree_setElementFunc(nad_RedBlackTree* tree, void* argument, ElementConstruct construct,
                                           ElementDestruct destruct, ElementCopy copy, ElementCompare compare) {
  tree->compare = compare;
  return tree->element.setFunctions(argument, construct, destruct, copy);
}

nad_Result nad_RedBlackTree_clear(nad_RedBlackTree* tree) {
  return freeSubtree(*tree, std::exchange(tree->root, nullptr));
}

nad_Result nad_RedBlackTree_init(nad_RedBlackTree* tree) { return nad_RedBlackTree_clear(tree); }

nad_Result nad_RedBlackTree_recycle(nad_RedBlackTree* tree) { return nad_RedBlackTree_clear(tree); }

nad_Result nad_destruct_RedBlackTree(nad_RedBlackTree* tree) { return nad_RedBlackTree_clear(tree); }

// The destination must be empty. Equal counts mean every node was allocated, so a failed element
// copy alone doesn't discard the tree.
nad_Result copyTreeNodes(nad_RedBlackTree& destination, const nad_RedBlackTree& source) {
  const nad_Result result = copySubtree(destination, {nullptr, &destination.root}, source.root);
  // Part of a red-black tree is not balanced.
  return destination.count == source.count ? result : result | nad_RedBlackTree_clear(&destination);
}

nad_Result nad_RedBlackTree_copy(nad_RedBlackTree* destination, const nad_RedBlackTree* source) {
  if (destination == source) return NADREL_OK;
  // Clearing comes before the new functions are stored, since the old elements need their own
  // destructor.
  const nad_Result cleared = nad_RedBlackTree_clear(destination);
  destination->element = source->element;
  destination->compare = source->compare;
  return cleared | copyTreeNodes(*destination, *source);
}

void* nad_RedBlackTree_get(nad_RedBlackTree* tree, const void* element) {
  Node* node = *search(*tree, element).link;
  return node ? node->element() : nullptr;
}

nad_Result nad_RedBlackTree_insert(nad_RedBlackTree* tree, const void* element, uint32_t replace) {
  const TreePosition position = search(*tree, element);
  if (Node* equal = *position.link) return replace ? tree->element.assign(equal->element(), element) : NADREL_OK;

  Node* node = attachNode(*tree, position);
  if (!node) return NADREL_ERROR_MALLOC;
  // Balancing reads only links and colours, so the element can be constructed afterwards.
  rebalanceAfterInsert(*tree, node);
  return tree->element.createCopy(node->element(), element);
}

nad_Result nad_RedBlackTree_delete(nad_RedBlackTree* tree, const void* element) {
  Node* node = *search(*tree, element).link;
  if (!node) return NADREL_ERROR_PARAM;

  nad_Result result = NADREL_OK;
  if (node->child[kLeft] && node->child[kRight]) {
    Node* predecessor = outermost(node->child[kLeft], kRight);
    // Only a node with at most one child can be spliced out, so the predecessor gives up its
    // element and its own node is freed. Pointers to the predecessor's element end here.
    result = tree->element.assign(node->element(), predecessor->element());
    node = predecessor;
  }
  Node* child = node->child[node->child[kLeft] ? kLeft : kRight];
  replaceSubtree(tree->root, node, child);
  // Losing a red node changes no black count.
  if (!node->isRed) rebalanceAfterDelete(*tree, node->parent, child);
  return result | freeNode(*tree, node);
}

nad_Result nad_RedBlackTree_print(const nad_RedBlackTree*) { return NADREL_OK; }

nad_Result nad_RedBlackTree_iterator(const nad_RedBlackTree* tree, nad_RedBlackTreeIterator* iterator) {
  *iterator = {tree, outermost(tree->root, kLeft)};
  return NADREL_OK;
}

int32_t nad_RedBlackTreeIterator_hasNext(const nad_RedBlackTreeIterator* iterator) { return iterator->next != nullptr; }

RedBlackNode* nad_RedBlackTreeIterator_next(nad_RedBlackTreeIterator* iterator) {
  // The successor is found before the node is handed out, so deleting the returned element doesn't
  // disturb the iterator.
  return iterator->next ? std::exchange(iterator->next, successorOf(iterator->next)) : nullptr;
}

}  // namespace nadrel
