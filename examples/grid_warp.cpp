#include "grid_warp.h"

#include <algorithm>
#include <cmath>

namespace {

/// Interpolates `valueAt(column, row)` at a position in a table of that many columns and rows.
template <typename ValueAt>
double bilinear(double x, double y, int columns, int rows, ValueAt valueAt) {
  x = std::clamp(x, 0.0, columns - 1.0);
  y = std::clamp(y, 0.0, rows - 1.0);
  const int left = std::min(static_cast<int>(x), columns - 2);
  const int top = std::min(static_cast<int>(y), rows - 2);
  const auto alongRow = [&](int row) {
    return valueAt(left, row) + (valueAt(left + 1, row) - valueAt(left, row)) * (x - left);
  };
  return alongRow(top) + (alongRow(top + 1) - alongRow(top)) * (y - top);
}

/// `across` and `down` run from 0 to 1 over the output.
sim::Point sourcePosition(const nadrel_VideoStabilizer_RenderGrid& grid, double across, double down) {
  const auto coordinate = [&](double nadrel_VideoStabilizer_Point::*axis) {
    return bilinear(across * (grid.x_grid_num - 1), down * (grid.y_grid_num - 1), grid.x_grid_num, grid.y_grid_num,
                    [&](int column, int row) { return grid.nodes[row * grid.x_grid_num + column].*axis; });
  };
  return {coordinate(&nadrel_VideoStabilizer_Point::x), coordinate(&nadrel_VideoStabilizer_Point::y)};
}

/// The chroma pair that the library's CPU rendering shows at an output pixel whose source position is `at`: the one
/// nearest up and to the left, at column floor(u) rounded down to even and chroma row floor(v / 2). Interpolating the
/// pairs would soften colour edges that CPU mode keeps.
const uint8_t* chromaPairAt(const sim::Frame& source, sim::Point at) {
  const int column = std::clamp(static_cast<int>(std::floor(at.x)), 0, source.width - 1) / 2 * 2;
  const int row = std::clamp(static_cast<int>(std::floor(at.y / 2)), 0, source.height / 2 - 1);
  return source.chroma() + row * source.width + column;
}

}  // namespace

void warpAlongGrid(const nadrel_VideoStabilizer_RenderGrid& grid, const sim::Frame& source, sim::Frame& destination) {
  const auto lumaAt = [&](sim::Point at) {
    const auto valueAt = [&](int column, int row) { return source.luma()[row * source.width + column]; };
    return static_cast<uint8_t>(std::lround(bilinear(at.x, at.y, source.width, source.height, valueAt)));
  };
  for (int y = 0; y < destination.height; ++y) {
    for (int x = 0; x < destination.width; ++x) {
      const sim::Point at = sourcePosition(grid, 1.0 * x / destination.width, 1.0 * y / destination.height);
      destination.luma()[y * destination.width + x] = lumaAt(at);
      // Each pair of Cb and Cr serves the two by two pixels whose top left is at an even (x, y).
      if (x % 2 == 0 && y % 2 == 0) {
        std::copy_n(chromaPairAt(source, at), 2, destination.chroma() + y / 2 * destination.width + x);
      }
    }
  }
}
