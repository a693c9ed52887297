#pragma once

#include <cstdint>

#include "render/grid/cell_kernels.h"
#include "render/grid/kernels/row_pair.h"

namespace nadrel::cell {

/// The bilinear map of a cell's four source corners over its destination rectangle, as a cursor on one row pair.
/// Naming the cell's shape spares work; Shape::General gives the right positions for any.
class CellWalk {
 public:
  /// On the top row pair. The cell's rectangle must not be empty.
  CellWalk(const nad_Renderer2_DrawRectArg& cell, const KernelRules& rules, Shape shape);

  /// The whole width of the current row pair.
  template <Shape kShape>
  RowPair rowPair() const {
    const Position step = fineStep_ >> kFineBits;
    const int64_t stepY = kShape == Shape::LevelRows ? 0 : step.y;
    return {.y = y_,
            .begin = left_,
            .end = right_,
            .start = start_,
            .step = {step.x, stepY},
            .laneSlope = kShape == Shape::Parallelogram ? stepY - stepRaise_ : stepY,
            .pairStepY = pairStep_.y};
  }

  template <Shape kShape>
  void advance(int32_t rowPairs = 1) {
    y_ += 2 * rowPairs;
    start_ += pairStep_ * rowPairs;
    if constexpr (kShape == Shape::General) fineStep_ += fineStepChange_ * rowPairs;
  }

 private:
  static constexpr int kFineBits = 16;  ///< From Q15 to Q31.

  int32_t y_;
  int32_t left_;
  int32_t right_;
  Position start_{};
  Position pairStep_{};
  Position fineStep_{};        ///< Along the row, Q31.
  Position fineStepChange_{};  ///< From one row pair to the next, Q31.
  int64_t stepRaise_ = 0;      ///< What was added to a negative y step, Q15.
};

/// The columns [begin, end) of consecutive row pairs, from the one that `walk` stands on.
struct Strip {
  CellWalk walk;
  int32_t rowPairs;
  int32_t begin;
  int32_t end;

  bool isDone() const { return rowPairs == 0; }

  template <Shape kShape = Shape::General>
  RowPair rowPair() const {
    const RowPair whole = walk.rowPair<kShape>();
    return whole.after(begin - whole.begin).first(end - begin);
  }

  template <Shape kShape = Shape::General>
  void advance() {
    walk.advance<kShape>();
    --rowPairs;
  }
};

/// `row` without the pixel pairs at either end whose four taps would not all lie inside `source`. May be empty.
RowPair trimmedToSource(RowPair row, const nad_Image& source);

}  // namespace nadrel::cell
