#pragma once

#include "runtime/base.h"

namespace nadrel {

/// A node's index and a 12-bit tag in one atomic word. Every exchange advances the tag, so a thread holding a stale
/// word fails even if the same index has come back in the meantime.
struct TaggedIndex {
  static constexpr int kTagBits = 12;
  static constexpr int32_t kNone = -1;
  static constexpr int32_t kMaxNodes = 262'144;

  uint32_t word;

  bool operator==(const TaggedIndex&) const = default;
  int32_t index() const { return static_cast<int32_t>(word) >> kTagBits; }
  TaggedIndex load() const { return {atomically(word).load()}; }

  /// The word that follows this one and names `newIndex`.
  TaggedIndex retargeted(int32_t newIndex) const {
    return {static_cast<uint32_t>(newIndex) << kTagBits | ((word + 1) & ((1u << kTagBits) - 1))};
  }

  /// For a word that no other thread can exchange successfully now.
  void set(int32_t newIndex) { atomically(word) = load().retargeted(newIndex).word; }

  bool exchange(TaggedIndex expected, int32_t newIndex) {
    return atomically(word).compare_exchange_strong(expected.word, expected.retargeted(newIndex).word);
  }
};

/// A lock-free stack of free indices. Where a node keeps the index below it is the owner's affair.
struct FreeIndexStack {
  TaggedIndex top;

  template <typename SetNext>
  void push(int32_t index, SetNext setNext) {
    TaggedIndex seen;
    do {
      seen = top.load();
      setNext(seen.index());
    } while (!top.exchange(seen, index));
  }

  /// TaggedIndex::kNone when empty. `nextOf` may be asked about a node that was just taken; its answer is then dropped.
  template <typename NextOf>
  int32_t pop(NextOf nextOf) {
    for (;;) {
      const TaggedIndex seen = top.load();
      if (seen.index() == TaggedIndex::kNone || top.exchange(seen, nextOf(seen.index()))) return seen.index();
    }
  }
};

}  // namespace nadrel
