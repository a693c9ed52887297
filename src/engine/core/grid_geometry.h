// Laying out a warp grid, reading it between its nodes, and keeping it inside the input.
#pragma once

#include "engine/core/frame_size.h"
#include "render/grid/warp_grid.h"

namespace nadrel {

inline constexpr int32_t kMaxAccuracyLevel = 8;

inline Point2d nodeSource(const nad_Renderer2_Grid& grid, int32_t node) { return {grid.srcX[node], grid.srcY[node]}; }
inline Point2d nodeDestination(const nad_Renderer2_Grid& grid, int32_t node) {
  return {grid.dstX[node], grid.dstY[node]};
}
inline void setNodeSource(nad_Renderer2_Grid& grid, int32_t node, Point2d source) {
  grid.srcX[node] = source.x;
  grid.srcY[node] = source.y;
}

/// Covers an image of `size`: with cells of `cell` if that is given, else with `nodes` across and down if those are,
/// else as finely as the accuracy level (0 to kMaxAccuracyLevel) is worth.
NAD_NODISCARD nad_Result layOutGrid(nad_Renderer2_Params& grid, FrameSize size, FrameSize cell, FrameSize nodes,
                                    int32_t accuracy);

/// Where an output point samples the input: the bilinear blend of its cell's corners. Outside the grid the nearest
/// cell is continued. The grid needs at least one cell.
Point2d sourceAt(const nad_Renderer2_Grid& grid, Point2d destination);

/// The renderers read this many pixels around a source position.
inline constexpr double kSourceBorder = 2;

/// Moves the sources so that the outline from `topLeft` to `bottomRight` in the output stays kSourceBorder inside the
/// input: all together where it leaves on one side, squeezed from both edges where it leaves on two. Returns whether
/// any source moved.
bool pullInside(nad_Renderer2_Grid& grid, Point2d topLeft, Point2d bottomRight, FrameSize input);

/// Clamps every source to kSourceBorder inside the input. NaN becomes the lower bound.
void clampSources(nad_Renderer2_Grid& grid, FrameSize input);

}  // namespace nadrel
