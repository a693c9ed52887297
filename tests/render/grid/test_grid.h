/*
 * Constructs a grid on a heap, lays out square cells when given an area, and destroys it with the
 * scope, checking each call.
 */
#pragma once

#include <gtest/gtest.h>

#include "render/grid/warp_grid.h"

namespace nadrel {

/// A grid for the length of a scope.
struct TestGrid : nad_Renderer2_Params {
  explicit TestGrid(nad_Heap2* gridHeap) { EXPECT_EQ(nad_construct_Renderer2_Params(this, gridHeap), NADREL_OK); }

  TestGrid(nad_Heap2* gridHeap, const nad_Rect& gridArea, int32_t cellSize) : TestGrid(gridHeap) {
    EXPECT_EQ(nad_Renderer2_Params_initWithGridSize(this, &gridArea, cellSize, cellSize), NADREL_OK);
  }

  // The base holds raw node arrays, which a copy would destroy twice.
  TestGrid(const TestGrid&) = delete;
  TestGrid& operator=(const TestGrid&) = delete;
  ~TestGrid() { EXPECT_EQ(nad_destruct_Renderer2_Params(this), NADREL_OK); }
};

}  // namespace nadrel
