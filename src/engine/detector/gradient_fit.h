#pragma once

#include "image/descriptor/plane_view.h"
#include "motion/matrix3.h"

namespace nadrel {

/// Twice the slope of the brightness at a pixel that has all four neighbours.
struct Gradient {
  int64_t x;
  int64_t y;

  static Gradient at(PlaneView<const uint8_t> plane, int32_t column, int32_t row) {
    return {plane.at(column + 1, row) - plane.at(column - 1, row),
            plane.at(column, row + 1) - plane.at(column, row - 1)};
  }
};

/// The normal equations of a least-squares fit of three motion parameters to differences in brightness, summed exactly.
class GradientFit {
 public:
  /// Adds a pixel whose brightness answers to the parameters with the slopes a, b and c.
  void add(int64_t a, int64_t b, int64_t c, int64_t difference) {
    aa_ += a * a, ab_ += a * b, ac_ += a * c;
    bb_ += b * b, bc_ += b * c, cc_ += c * c;
    da_ += difference * a, db_ += difference * b, dc_ += difference * c;
  }

  Matrix3 matrix() const {
    const auto real = [](int64_t sum) { return static_cast<double>(sum); };
    return {real(aa_), real(ab_), real(ac_), real(ab_), real(bb_), real(bc_), real(ac_), real(bc_), real(cc_)};
  }

  Vector3 rightSide() const { return {static_cast<double>(da_), static_cast<double>(db_), static_cast<double>(dc_)}; }

 private:
  int64_t aa_ = 0, ab_ = 0, ac_ = 0, bb_ = 0, bc_ = 0, cc_ = 0;
  int64_t da_ = 0, db_ = 0, dc_ = 0;
};

}  // namespace nadrel
