#include "runtime/math/vector_loop.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace nadrel::lanes {
namespace {

/// The pieces that a loop hands out, as (first index, lanes).
using Pieces = std::vector<std::pair<int, size_t>>;

/// The pieces that cover [begin, end): whole vectors of `width` from `begin`, then single values.
Pieces expectedPieces(int begin, int end, int width) {
  Pieces pieces;
  int first = begin;
  for (; first + width <= end; first += width) pieces.emplace_back(first, width);
  for (; first < end; ++first) pieces.emplace_back(first, 1);
  return pieces;
}

TEST(VectorLoop, CoversEachIndexOnceWithWholeVectorsFirst) {
  const DoubleLanes d;
  const auto width = static_cast<int>(hn::Lanes(d));
  for (const auto& [begin, end] : {std::pair{0, 0}, {0, 1}, {0, width}, {0, 3 * width + 1}, {3, 3 + 2 * width - 1}}) {
    SCOPED_TRACE(testing::Message() << begin << " to " << end);
    const Pieces expected = expectedPieces(begin, end, width);

    Pieces byValue;
    forEachVectorThenValue(
        d, begin, end, [&](int first) { byValue.emplace_back(first, width); },
        [&](int index) { byValue.emplace_back(index, 1); });
    EXPECT_EQ(byValue, expected);

    Pieces byLane;
    forEachVectorThenLane(d, begin, end, [&](auto tag, int first) { byLane.emplace_back(first, hn::Lanes(tag)); });
    EXPECT_EQ(byLane, expected);

    if (begin == 0) {
      Pieces descending;
      forEachVectorThenLaneDescending(d, end,
                                      [&](auto tag, int first) { descending.emplace_back(first, hn::Lanes(tag)); });
      EXPECT_EQ(descending, Pieces(expected.rbegin(), expected.rend()));
    }
  }
}

// The values end their allocation, so that the address sanitiser sees any access past the last of them.
TEST(VectorLoop, TheLanesAfterTheLastWholeVectorTouchOnlyTheirOwnValues) {
  const DoubleLanes d;
  const size_t count = 2 * hn::Lanes(d) + 1;
  const auto values = std::make_unique<double[]>(count);
  for (size_t i = 0; i < count; ++i) values[i] = static_cast<double>(i);
  forEachVectorThenLane(d, size_t{0}, count, [&](auto tag, size_t first) {
    hn::StoreU(hn::Add(hn::LoadU(tag, &values[first]), hn::Set(tag, 0.5)), tag, &values[first]);
  });
  for (size_t i = 0; i < count; ++i) EXPECT_EQ(values[i], static_cast<double>(i) + 0.5);
}

TEST(ColumnBatch, RoundsABatchUpToWholeVectorsWithinItsColumns) {
  using Batch = ColumnBatch<16>;
  using Pairs = ColumnBatch<16, 2>;
  const size_t width = hn::Lanes(DoubleLanes());
  EXPECT_EQ(Batch::lanesFor(0), 0U);
  EXPECT_EQ(Batch::lanesFor(1), width);
  EXPECT_EQ(Batch::lanesFor(width + 1), 2 * width);
  EXPECT_LE(Batch::lanesFor(16), Batch::kLanes);
  EXPECT_EQ(Pairs::fullLanes(), std::max<size_t>(16, 2 * width));
  EXPECT_LE(Pairs::fullLanes(), Pairs::kLanes);

  std::vector<size_t> firsts;
  Batch::forEachVector(Batch::lanesFor(width + 1), [&](size_t first) { firsts.push_back(first); });
  EXPECT_EQ(firsts, (std::vector<size_t>{0, width}));
}

}  // namespace
}  // namespace nadrel::lanes
