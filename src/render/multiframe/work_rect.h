#pragma once

#include "render/grid/node_grid.h"

namespace nadrel {

/// The part of an input of this size that `grid` reads, with some 8 pixels around it for the filters. Its edges are
/// even and it keeps clear of the input's last row and column. Empty if the grid lies outside.
nad_Rect workRectOf(const nad_Renderer2_Grid& grid, int32_t width, int32_t height);

}  // namespace nadrel
