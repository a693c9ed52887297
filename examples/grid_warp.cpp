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

}  // namespace

void warpAlongGrid(const nadrel_VideoStabilizer_RenderGrid& grid, const sim::Frame& source, sim::Frame& destination) {
  // `step` is both a plane's subsampling and the distance between two of its samples: 1 for luma, 2 for Cb and Cr.
  const auto sample = [&](const uint8_t* plane, int step, sim::Point at) {
    const auto valueAt = [&](int column, int row) { return plane[row * source.width + column * step]; };
    return static_cast<uint8_t>(
        std::lround(bilinear(at.x / step, at.y / step, source.width / step, source.height / step, valueAt)));
  };
  for (int y = 0; y < destination.height; ++y) {
    for (int x = 0; x < destination.width; ++x) {
      const sim::Point at = sourcePosition(grid, 1.0 * x / destination.width, 1.0 * y / destination.height);
      destination.luma()[y * destination.width + x] = sample(source.luma(), 1, at);
      if (x % 2 != 0 || y % 2 != 0) continue;
      for (const int channel : {0, 1}) {
        destination.chroma()[y / 2 * destination.width + x + channel] = sample(source.chroma() + channel, 2, at);
      }
    }
  }
}
