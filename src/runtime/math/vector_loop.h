// The loops that walk values in vector lanes, and the tags of the vectors of doubles that the formulas use.
//
// A vector loop takes whole vectors from the start and leaves the values after the last of them to a form that touches
// each alone: the scalar form, or a one-lane vector. Highway's MaskedLoad and BlendedStore are no such form: on some
// targets they read, and BlendedStore writes back, the whole vector past the end.
//
// Give the body of the whole vectors its pointers by value ([=]) where it can: captured by reference, g++ reloads them
// after each store, two instructions a vector. A vector of a scalable target cannot be captured by value, and a
// pointer captured either way loses its __restrict, so a loop that needs that keeps its own.
#pragma once

#include <hwy/highway.h>

#include <algorithm>
#include <array>
#include <cstddef>

#include "runtime/math/whole_steps.h"

namespace nadrel::lanes {

namespace hn = hwy::HWY_NAMESPACE;

/// Vectors of doubles, as many lanes as the target has.
using DoubleLanes = hn::ScalableTag<double>;
using Doubles = hn::Vec<DoubleLanes>;

/// forEachWholeStep() over the whole vectors of `d`.
template <class D, typename Index, typename Whole>
HWY_INLINE Index forEachWholeVector(D d, Index begin, Index end, Whole whole) {
  return forEachWholeStep(begin, end, static_cast<Index>(hn::Lanes(d)), whole);
}

/// `whole(first)` for each whole vector of `d` from `begin` to `end`, then `single(index)` for each index after the
/// last of them.
template <class D, typename Index, typename Whole, typename Single>
HWY_INLINE void forEachVectorThenValue(D d, Index begin, Index end, Whole whole, Single single) {
  for (Index index = forEachWholeVector(d, begin, end, whole); index < end; ++index) single(index);
}

/// `each(tag, first)` for each whole vector of `d` from `begin` to `end` with `d` as the tag, then for each index after
/// them with a tag of one lane of the same type.
template <class D, typename Index, typename Each>
HWY_INLINE void forEachVectorThenLane(D d, Index begin, Index end, Each each) {
  const hn::CappedTag<hn::TFromD<D>, 1> one;
  forEachVectorThenValue(
      d, begin, end, [&](Index first) { each(d, first); }, [&](Index index) { each(one, index); });
}

/// The pieces of forEachVectorThenLane(d, 0, count, each) from the top down: the values after the last whole vector,
/// from the last, then the whole vectors, from the last.
template <class D, typename Index, typename Each>
HWY_INLINE void forEachVectorThenLaneDescending(D d, Index count, Each each) {
  const hn::CappedTag<hn::TFromD<D>, 1> one;
  const auto width = static_cast<Index>(hn::Lanes(d));
  const Index wholeEnd = count / width * width;
  for (Index index = count; index-- > wholeEnd;) each(one, index);
  for (Index first = wholeEnd; first > 0;) {
    first -= width;
    each(d, first);
  }
}

/// A batch of up to `kMost` values whose formulas run in vector lanes, each quantity in a column of its own: a value's
/// lane is its index in the batch. The lanes after the last value, up to the next whole vector, go through the formulas
/// too, so their inputs must be harmless; nothing reads their results. At least `kLeastVectors` whole vectors make a
/// full batch, so that the chains of several vectors overlap in the processor.
template <size_t kMost, size_t kLeastVectors = 1>
struct ColumnBatch {
  /// Room for a full batch on any vector length that the target may have.
  static constexpr size_t kLanes = std::max(kMost, kLeastVectors* hn::MaxLanes(DoubleLanes()));
  using Column = std::array<double, kLanes>;

  static size_t width() { return hn::Lanes(DoubleLanes()); }
  /// The lanes of a full batch on this vector length.
  static size_t fullLanes() { return std::max(kMost, kLeastVectors * width()); }
  /// The lanes that `count` values take: whole vectors.
  static size_t lanesFor(size_t count) { return (count + width() - 1) / width() * width(); }

  /// Calls `each(first)` for the first lane of each vector of the `lanes` lanes, a multiple of width().
  template <typename Each>
  static void forEachVector(size_t lanes, Each each) {
    for (size_t first = 0; first < lanes; first += width()) each(first);
  }
};

}  // namespace nadrel::lanes
