#pragma once

#include <cstdint>

#include "render/grid/cell_kernels.h"
#include "render/grid/kernels/row_pair.h"

namespace nadrel::cell {

/// The bilinear map of a cell's four source corners over its destination rectangle, row pair by row pair.
class CellWalk {
 public:
  /// The cell's rectangle must not be empty.
  CellWalk(const nad_Renderer2_DrawRectArg& cell, const KernelRules& rules, Shape shape);

  /// The whole width of the rows `y` and `y + 1`.
  template <Shape kShape>
  RowPair rowPair(int32_t y) const {
    const int64_t index = (int64_t{y} - rect_.top) / 2;
    const Position step = (kShape == Shape::General ? fineStep_ + fineStepChange_ * index : fineStep_) >> kFineBits;
    return {.y = y,
            .begin = rect_.left,
            .end = rect_.right,
            .start = origin_ + pairStep_ * index,
            .step = {step.x, kShape == Shape::LevelRows ? 0 : step.y},
            .laneSlope = kShape == Shape::Parallelogram ? step.y - stepRaise_ : step.y,
            .pairStepY = pairStep_.y};
  }

 private:
  static constexpr int kFineBits = 16;  ///< From Q15 to Q31.

  nad_Rect rect_;
  Position origin_{};
  Position pairStep_{};
  Position fineStep_{};        ///< Along the top row, Q31.
  Position fineStepChange_{};  ///< From one row pair to the next, Q31.
  int64_t stepRaise_ = 0;      ///< What was added to a negative y step, Q15.
};

/// `row` without the pixel pairs at either end whose four taps would not all lie inside `source`. May be empty.
RowPair trimmedToSource(RowPair row, const nad_Image& source);

}  // namespace nadrel::cell
