#pragma once

#include <array>

namespace nadrel {

// What the balanced trees share. A node has `parent` and `child[2]`.

enum Side : int { kLeft = 0, kRight = 1 };

constexpr Side opposite(Side side) { return side == kLeft ? kRight : kLeft; }

/// Which child of its parent the node is.
template <typename Node>
Side sideOf(const Node* node) {
  return node->parent->child[kLeft] == node ? kLeft : kRight;
}

/// The last node on the way down one side; null for an empty subtree.
template <typename Node>
Node* outermost(Node* node, Side side) {
  while (node && node->child[side]) node = node->child[side];
  return node;
}

template <typename Node>
Node* successorOf(Node* node) {
  if (node->child[kRight]) return outermost(node->child[kRight], kLeft);
  while (node->parent && sideOf(node) == kRight) node = node->parent;
  return node->parent;
}

template <typename Node>
void setChild(Node* parent, Side side, Node* child) {
  parent->child[side] = child;
  if (child) child->parent = parent;
}

/// Hangs `replacement`, which may be null, where `node` hangs.
template <typename Node>
void replaceSubtree(Node*& root, const Node* node, Node* replacement) {
  (node->parent ? node->parent->child[sideOf(node)] : root) = replacement;
  if (replacement) replacement->parent = node->parent;
}

/// Moves `node` down toward `side` and returns the child that takes its place.
template <typename Node>
Node* rotateDown(Node*& root, Node* node, Side side) {
  Node* riser = node->child[opposite(side)];
  replaceSubtree(root, node, riser);
  setChild(node, opposite(side), riser->child[side]);
  setChild(riser, side, node);
  return riser;
}

/// Where a search ends: at the link that holds the match, or at the empty link where it would hang.
template <typename Node>
struct TreePosition {
  Node* parent;
  Node** link;
};

/// `order(node)` is negative when the element sought lies left of the node and positive when it lies right.
template <typename Node, typename Order>
TreePosition<Node> searchTree(Node*& root, Order order) {
  TreePosition<Node> position{nullptr, &root};
  while (Node* node = *position.link) {
    const auto sign = order(node);
    if (sign == 0) break;
    position = {node, &node->child[sign < 0 ? kLeft : kRight]};
  }
  return position;
}

}  // namespace nadrel
