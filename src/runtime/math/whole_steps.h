// The loop of whole steps that the vector loops of vector_loop.h are made of, apart from them for code that walks
// groups of a fixed size without Highway.
#pragma once

namespace nadrel::lanes {

/// Calls `whole(first)` for first = begin, begin + step, ... as long as a whole step fits before `end`, and returns
/// where the rest begins. `step` is usually hn::Lanes() of the tag that `whole` works with.
template <typename Index, typename Whole>
[[gnu::always_inline]] inline Index forEachWholeStep(Index begin, Index end, Index step, Whole whole) {
  Index first = begin;
  for (; first + step <= end; first += step) whole(first);
  return first;
}

}  // namespace nadrel::lanes
