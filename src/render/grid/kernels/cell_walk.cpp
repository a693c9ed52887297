/*
 * Turns a cell's corners into a fixed-point start and steps, so that walking the rows takes
 * integer arithmetic alone. Bounded corners give a Q15 start, a step per row pair down the left
 * edge and a Q31 step per column. CellPainter advances the walk row pair by row pair, and its
 * row-by-row path may trim bilinear rows to the source.
 */
#include "render/grid/kernels/cell_walk.h"

#include <algorithm>
#include <cmath>

namespace nadrel::cell {
namespace {

/// The renderer passes only corners that are in reach, but the kernels can be called without it.
double withinReach(double coordinate) {
  // std::clamp would hand NaN back, and converting NaN to an integer is undefined.
  return std::isnan(coordinate) ? 0.0 : std::clamp(coordinate, -kCellCoordinateLimit, kCellCoordinateLimit);
}

Point2d cornerOf(const nad_Renderer2_DrawRectArg& cell, CellCorner corner) {
  return {withinReach(cell.corners[2 * corner]), withinReach(cell.corners[2 * corner + 1])};
}

/// One of `parts` equal steps from `from` to `to`, with `bits` fraction bits, toward zero.
Position stepBetween(Point2d from, Point2d to, double parts, int bits) {
  const auto unit = static_cast<double>(int64_t{1} << bits);
  return {static_cast<int64_t>((to.x - from.x) * unit / parts), static_cast<int64_t>((to.y - from.y) * unit / parts)};
}

Position positionOf(Point2d corner) { return stepBetween({0, 0}, corner, 1, kQ15Shift); }

}  // namespace

CellWalk::CellWalk(const nad_Renderer2_DrawRectArg& cell, const KernelRules& rules, Shape shape)
    : y_(cell.rect->top), left_(cell.rect->left), right_(cell.rect->right) {
  const Point2d topLeft = cornerOf(cell, kCornerTopLeft);
  const Point2d bottomLeft = cornerOf(cell, kCornerBottomLeft);
  const double width = static_cast<double>(right_) - left_;
  const int64_t height = int64_t{cell.rect->bottom} - y_;

  start_ = positionOf(topLeft);
  // Taken before Nearest shifts start_ by half a pixel, which would otherwise leak into the step.
  pairStep_ = (positionOf(bottomLeft) - start_) * 2 / height;
  if (rules.filter == Filter::Nearest) start_ += {kHalfPixel, kHalfPixel};
  if (rules.filter == Filter::Copy) {
    fineStep_ = {kOnePixel << kFineBits, 0};
    return;
  }

  const bool isFine = rules.stepping == Stepping::Fine;
  const int extraBits = isFine && shape == Shape::General ? kFineBits : 0;
  const int64_t toFine = int64_t{1} << (kFineBits - extraBits);
  const Position topStep = stepBetween(topLeft, cornerOf(cell, kCornerTopRight), width, kQ15Shift + extraBits);
  if (shape == Shape::General) {
    const Position bottomStep =
        stepBetween(bottomLeft, cornerOf(cell, kCornerBottomRight), width, kQ15Shift + extraBits);
    // Fine keeps fractions of a Q15 unit: steps 3 units apart over 8 rows change by 0.75 per row
    // pair, where Coarse truncates to 0.
    fineStepChange_ = (bottomStep - topStep) * 2 / height * toFine;
  }
  // In a Fine parallelogram, a y step of -2.5 units truncates to -2 and is raised to -1; rowPair()
  // takes the raise off again for laneSlope.
  stepRaise_ = isFine && topStep.y < 0 ? 1 : 0;
  fineStep_ = topStep * toFine + Position{0, stepRaise_ << kFineBits};
  if (shape == Shape::LevelRows) fineStep_.y = 0;
}

RowPair trimmedToSource(RowPair row, const nad_Image& source) {
  // Leaves room for the second tap. A source one pixel wide or high makes a limit negative, so no
  // position passes and the row ends up empty.
  const Position last{(source.width - 2) * kOnePixel, (source.height - 2) * kOnePixel};
  const auto isValid = [last](Position at) { return at.x >= 0 && at.x <= last.x && at.y >= 0 && at.y <= last.y; };
  while (row.begin < row.end && !isValid(row.start)) row = row.after(2);
  while (row.begin < row.end && !isValid(row.at(row.width()))) row.end -= 2;
  return row;
}

}  // namespace nadrel::cell
