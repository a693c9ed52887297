/*
 * Lays out grids of nodes, fills their source positions from matrices and maps points through them
 * in both directions. A node has a destination position, set by the builder, and a source
 * position, which starts out equal and is then changed by matrices and clamping. Grids laid out by
 * node counts record a cellWidth of -1, and looking up a destination point in one is refused. The
 * last test drives the wrapper, which accepts cells that the other builders refuse.
 */
#include "render/grid/warp_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "motion/mvec8_real.h"
#include "render/grid/grid_wrapper.h"
#include "render/grid/test_grid.h"
#include "support/test_heap.h"

namespace nadrel {
namespace {

using Coordinates = std::vector<double>;

constexpr nad_Mvec8Real kPerspective = toMvec({0.9, 0.05, 12, -0.04, 1.1, 7, 2e-4, -3e-4, 1});

/// The x of every column and the y of every row, having checked that the nodes form that lattice and are not warped.
std::pair<Coordinates, Coordinates> latticeOf(const nad_Renderer2_Grid& grid) {
  // Nodes are stored row by row, so the first row gives the columns that later rows must repeat
  // exactly. With 5 across, node 7 is column 2 of row 1.
  const Coordinates columns(grid.dstX, grid.dstX + grid.nodesAcross);
  Coordinates rows;
  for (int32_t node = 0; node < grid.nodeCount(); ++node) {
    if (node % grid.nodesAcross == 0) rows.push_back(grid.dstY[node]);
    EXPECT_TRUE(grid.dstX[node] == columns[node % grid.nodesAcross] && grid.dstY[node] == rows.back()) << node;
    EXPECT_TRUE(grid.srcX[node] == grid.dstX[node] && grid.srcY[node] == grid.dstY[node]) << node;
  }
  return {columns, rows};
}

TEST(WarpGrid, BuildersLayOutTheirLattices) {
  TestHeap heap;
  TestGrid grid(heap);
  const nad_Rect area{-10, 5, 90, 75};
  const nad_Rect line{3, 0, 3, 9};
  const auto expectLattice = [&](nad_Result result, const Coordinates& columns, const Coordinates& rows) {
    ASSERT_EQ(result, NADREL_OK);
    EXPECT_EQ(latticeOf(grid), std::pair(columns, rows));
  };
  expectLattice(nad_Renderer2_Params_initWithGridSize(&grid, &area, 50, 32), {-10, 40, 90}, {5, 37, 69, 75});
  // An area of no width leaves one column of nodes and no cells. Downwards, the last cell is 9 - 8
  // = 1 tall.
  expectLattice(nad_Renderer2_Params_initWithGridSize(&grid, &line, 8, 8), {3}, {0, 8, 9});
  // Takes its size from the arguments and starts at 0, not at the area's corner. Cells come out at
  // 32, and the rest makes smaller last ones: 100 - 96 = 4 across and 70 - 64 = 6 down.
  expectLattice(nad_Renderer2_Params_init(&grid, &area, 100, 70, 2), {0, 32, 64, 96, 100}, {0, 32, 64, 70});
  expectLattice(nad_Renderer2_Params_init(&grid, &area, 20, 15, 16), {0, 8, 16, 20}, {0, 8, 15});
  expectLattice(nad_Renderer2_Params_init(&grid, &area, 100, 70, 1), {0, 100}, {0, 70});
  expectLattice(nad_Renderer2_Params_initVertical(&grid, &area, 20, 100, 2), {0, 20}, {0, 48, 96, 100});
  expectLattice(nad_Renderer2_Params_initWithSize(&grid, &area, 100, 70, 60), {0, 60, 100}, {0, 60, 70});
  expectLattice(nad_Renderer2_Params_initRect(&grid, &area, &area, 0), {-10, 90}, {5, 75});
  expectLattice(nad_Renderer2_Params_initRectWithSize(&grid, &area, &area, 70), {-10, 60, 90}, {5, 75});
  // The numbers count nodes, not cells: 5 rows over 70 pixels are 70 / 4 = 17.5 apart.
  expectLattice(nad_Renderer2_Params_initWithGridNum(&grid, &area, 2, 5), {-10, 90}, {5, 22.5, 40, 57.5, 75});
  EXPECT_EQ(grid.cellWidth, -1);
}

TEST(WarpGrid, RefusedInitsLeaveTheGridAsItWas) {
  TestHeap heap;
  const nad_Rect area{0, 0, 64, 64};
  TestGrid grid(heap, area, 32);
  const nad_Rect large{0, 0, 4096, 4096};
  const nad_Rect huge{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  const nad_Rect inverted{64, 0, 60, 64};
  // The list is evaluated in full before the loop starts, so the grid is looked at after all nine
  // refusals. `huge` is 2^32 - 1 wide, more than an int32_t holds, and 65536 by 65536 nodes would
  // wrap to 0 in 32 bits; neither may slip under the limit.
  for (const nad_Result result :
       {nad_Renderer2_Params_initWithGridSize(&grid, &area, 8, 7),
        nad_Renderer2_Params_initWithGridSize(&grid, &large, 16, 16),
        nad_Renderer2_Params_initWithGridSize(&grid, &huge, 8, 8),
        nad_Renderer2_Params_initWithGridSize(&grid, &inverted, 8, 8),
        nad_Renderer2_Params_initWithGridNum(&grid, &inverted, 2, 2),
        nad_Renderer2_Params_initWithGridNum(&grid, &area, 1, 2),
        nad_Renderer2_Params_initWithGridNum(&grid, &area, 65536, 65536),
        nad_Renderer2_Params_init(&grid, &area, 7, 64, 1), nad_Renderer2_Params_init(&grid, nullptr, 64, 64, 2)}) {
    EXPECT_EQ(result, NADREL_ERROR_PARAM);
  }
  EXPECT_EQ(grid.area, area);
  EXPECT_EQ(latticeOf(grid).first, Coordinates({0, 32, 64}));
  EXPECT_EQ(nad_Renderer2_Params_initWithGridNum(&grid, &area, 128, 128), NADREL_OK);
}

TEST(WarpGrid, RunningOutOfHeapLeavesNoNodes) {
  expectEveryAllocationFailureIsHandled([](nad_Env* heap) {
    TestGrid grid(heap);
    const nad_Rect area{0, 0, 64, 64};
    const nad_Result result = nad_Renderer2_Params_initWithGridNum(&grid, &area, 3, 3);
    // Whoever loops up to nodeCount would otherwise run into arrays that were never allocated.
    EXPECT_EQ(grid.nodeCount(), result == NADREL_OK ? 9 : 0);
    return result;
  });
}

TEST(WarpGrid, CopyTakesOnTheSourcesShape) {
  TestHeap heap;
  const nad_Rect area{0, 0, 100, 70};
  TestGrid source(heap, area, 32);
  TestGrid copy(heap, area, 32);
  const auto expectCopied = [&](int32_t cellWidth) {
    // Moves the sources away from the destinations, so that mixing up the arrays would show.
    EXPECT_EQ(nad_Renderer2_Params_setMvec8Real(&source, &kPerspective), NADREL_OK);
    ASSERT_EQ(nad_Renderer2_Params_copy(&copy, &source), NADREL_OK);
    ASSERT_EQ(copy.nodeCount(), source.nodeCount());
    EXPECT_EQ(copy.cellWidth, cellWidth);
    for (const auto array : {&TestGrid::srcX, &TestGrid::srcY, &TestGrid::dstX, &TestGrid::dstY}) {
      EXPECT_TRUE(std::equal(copy.*array, copy.*array + copy.nodeCount(), source.*array));
    }
  };
  expectCopied(32);
  EXPECT_EQ(nad_Renderer2_Params_initWithGridSize(&source, &area, 48, 48), NADREL_OK);
  // The lattice has gone from 5 by 4 nodes to 4 by 3. The nodes are copied, but the cell width
  // becomes -1 rather than 48.
  expectCopied(-1);
  EXPECT_EQ(nad_Renderer2_Params_initWithGridNum(&source, &area, 9, 9), NADREL_OK);  // Only the counts differ now.
  expectCopied(-1);
}

TEST(WarpGrid, TransformsFillAndClampTheSources) {
  TestHeap heap;
  TestGrid grid(heap, {0, 0, 200, 100}, 100);
  // The denominator is 1 - 0.005x, which is 1, 0.5 and 0 at the three columns. In the lower row y
  // = 100 becomes 100, then 200, and the last node, on the horizon, gets the invalid mark.
  const nad_Mvec8Real toHorizon = toMvec({1, 0, 0, 0, 1, 0, -0.005, 0, 1});
  ASSERT_EQ(nad_Renderer2_Params_setMvec8Real(&grid, &toHorizon), NADREL_OK);
  EXPECT_EQ(Coordinates(grid.srcY + 3, grid.srcY + 6), Coordinates({100, 200, kInvalidNodeSource}));

  const nad_Mvec8Real shift = translationMvec({-5, 1});
  ASSERT_EQ(nad_Renderer2_Params_operateMvec8Real(&grid, &shift), NADREL_OK);
  // The shift is added to the marked node as to the others.
  EXPECT_EQ(Coordinates(grid.srcX, grid.srcX + 3), Coordinates({-5, 195, kInvalidNodeSource - 5}));

  grid.srcY[3] = NAN;
  const nad_Rect bounds{0, 2, 1920, 1080};
  // Clamps to 2 short of the right and bottom edges: 1920 - 2 = 1918 and 1080 - 2 = 1078. NAN ends
  // at the lower bound, the horizon's mark at the upper one.
  ASSERT_EQ(nad_Renderer2_Grid_confineWithinRect(&grid, &bounds), NADREL_OK);
  EXPECT_EQ(Coordinates(grid.srcX, grid.srcX + 3), Coordinates({0, 195, 1918}));
  EXPECT_EQ(Coordinates(grid.srcY + 3, grid.srcY + 6), Coordinates({2, 201, 1078}));
}

TEST(WarpGrid, PointsMapAsTheTransformDoesBothWays) {
  TestHeap heap;
  TestGrid grid(heap, {10, 20, 210, 140}, 48);
  // The mirror turns the corners of a cell the other way round, which the search from source to
  // destination has to cope with.
  const nad_Mvec8Real mirrored = scalingMvec(-1, 1) * kPerspective;
  for (const nad_Mvec8Real& transform : {kPerspective, mirrored}) {
    EXPECT_EQ(nad_Renderer2_Params_setMvec8Real(&grid, &transform), NADREL_OK);
    for (Point2d point{10.5, 20.25}; point.y < 140; point = point + Point2d{7.3, 4.4}) {
      int32_t found = 0;
      Point2d source{};
      Point2d back{};
      ASSERT_EQ(nad_Renderer2_Params_getSrcPointFromDstPoint(&grid, &found, &source.x, &source.y, point.x, point.y),
                NADREL_OK);
      // So close a match needs the projective map through the four nodes; blending them linearly
      // would stray from the perspective.
      EXPECT_NEAR(source.x, mapPoint(transform, point).x, 1e-9);
      EXPECT_NEAR(source.y, mapPoint(transform, point).y, 1e-9);
      ASSERT_EQ(nad_Renderer2_Params_getDstPointFromSrcPoint(&grid, &found, &back.x, &back.y, source.x, source.y),
                NADREL_OK);
      EXPECT_EQ(found, 1);
      EXPECT_LT(std::hypot(back.x - point.x, back.y - point.y), 1e-9);
    }
  }
}

TEST(WarpGrid, PointsWithoutAMappingLeaveTheOutputsAlone) {
  TestHeap heap;
  const nad_Rect area{0, 0, 64, 64};
  TestGrid grid(heap, area, 32);
  const auto expectUnmapped = [&](auto mapping, Point2d point, nad_Result result, int32_t found) {
    int32_t reported = -1;
    Point2d out{-7, -7};
    EXPECT_EQ(mapping(&grid, &reported, &out.x, &out.y, point.x, point.y), result) << point.x;
    EXPECT_EQ(reported, found) << point.x;
    EXPECT_TRUE(out.x == -7 && out.y == -7) << point.x;
  };
  for (const auto mapping :
       {nad_Renderer2_Params_getSrcPointFromDstPoint, nad_Renderer2_Params_getDstPointFromSrcPoint}) {
    // The grid is still unwarped, so the same points miss it in both directions. The right edge is
    // exclusive: 64 is out.
    for (const Point2d outside : {Point2d{64, 10}, {-1, 10}, {NAN, 10}}) expectUnmapped(mapping, outside, NADREL_OK, 0);
  }

  // The corners (32, 0), (16, 16) and (0, 32) are now in line, so the cell has no projective map.
  // It is still found, hence the 1, although the call fails.
  grid.srcX[4] = grid.srcY[4] = 16;  // On the diagonal of the first cell.
  expectUnmapped(nad_Renderer2_Params_getSrcPointFromDstPoint, {5, 5}, NADREL_ERROR_GENERAL, 1);
  expectUnmapped(nad_Renderer2_Params_getDstPointFromSrcPoint, {6, 5}, NADREL_ERROR_GENERAL, 1);

  // The nodes lie 32 apart as before, but no cell width is recorded, and without one the lookup is
  // refused.
  EXPECT_EQ(nad_Renderer2_Params_initWithGridNum(&grid, &area, 3, 3), NADREL_OK);
  expectUnmapped(nad_Renderer2_Params_getSrcPointFromDstPoint, {7, 5}, NADREL_ERROR_PARAM, 1);
}

TEST(GridWrapper, HasNoLimitsOnItsCells) {
  TestHeap heap;
  nad_Renderer2_GridWrapper wrapper{};
  EXPECT_EQ(nad_construct_Renderer2_GridWrapper(&wrapper, heap), NADREL_OK);
  EXPECT_EQ(nad_Renderer2_GridWrapper_init(&wrapper, -1, 2), NADREL_ERROR_PARAM);
  // The 2^32 nodes must fail as too large a request, not wrap to 0 and succeed.
  EXPECT_EQ(nad_Renderer2_GridWrapper_init(&wrapper, 65536, 65536), NADREL_ERROR_MALLOC);
  EXPECT_EQ(nad_Renderer2_GridWrapper_init(&wrapper, 200, 200), NADREL_OK);
  // A cell height of 0 gives a single row.
  ASSERT_EQ(nad_Renderer2_GridWrapper_initWithGridSize(&wrapper, 7, 9, 3, 0), NADREL_OK);
  EXPECT_EQ(latticeOf(wrapper), std::pair(Coordinates{0, 3, 6, 7}, Coordinates{0}));

  const nad_Mvec8Real behind = toMvec({1, 0, 0, 0, 1, 0, 0, 0, -2});
  ASSERT_EQ(nad_Renderer2_GridWrapper_setMvec8Real(&wrapper, &behind), NADREL_OK);
  // A negative denominator is divided by like any other: 7 / -2 = -3.5.
  EXPECT_EQ(wrapper.srcX[3], -3.5);
  EXPECT_EQ(nad_destruct_Renderer2_GridWrapper(&wrapper), NADREL_OK);
}

}  // namespace
}  // namespace nadrel
