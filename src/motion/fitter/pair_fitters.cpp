/*
 * Fits the motion between two images from weighted matches, with one fitter for each motion model
 * from the plain identity up to a homography. The add functions fold a match into running sums and
 * keep nothing else of it; the solve functions turn the sums into a small linear system. Most
 * fitters sum in wrapping integers and solve with SoftDouble through solveRows, while nad_Lsm8
 * works in double throughout. When a system has no usable solution, solve hands over to its
 * solveLowerDOF, and nad_Lsm8 takes the identity. Init must come first, as it zeroes the sums and
 * sets the pivot limits.
 */
#include "motion/fitter/pair_fitters.h"

#include <algorithm>
#include <optional>

#include "runtime/math/linear_solver.h"
#include "runtime/math/wrapping_int.h"

namespace nadrel {
namespace {

// The bounds themselves are outside the window: a pivot of exactly 1/256 is accepted, one of 1/512
// is not.
constexpr PivotWindow kSmallPivots = {SoftDouble::exactly(-1.0 / 256), SoftDouble::exactly(1.0 / 256)};
/// Holds nothing but the two zeros.
constexpr PivotWindow kZeroPivots = {-SoftDouble{1}, SoftDouble{1}};
// Compared with the number of matches of positive weight, so four of these and any number of
// weight 0 still fall back to a translation.
constexpr int32_t kMinSimilarityMatches = 5;

template <size_t Size>
using SoftVector = std::array<SoftDouble, Size>;

/// Gaussian elimination without row exchanges. Each row ends in its right side.
template <size_t Size>
std::optional<SoftVector<Size>> solveRows(const int64_t (&sums)[Size][Size + 1], const PivotWindow& window) {
  // The integers are converted once, and elimination then works on this copy, so the caller's sums
  // stay as they are and can take more matches.
  std::array<SoftVector<Size + 1>, Size> rows;
  for (size_t i = 0; i < Size; ++i) std::ranges::transform(sums[i], rows[i].begin(), SoftDouble::fromInteger);

  for (size_t k = 0; k < Size; ++k) {
    const SoftDouble pivot = rows[k][k];
    // Gives up on a pivot too close to zero to divide by. Since rows are not exchanged, this also
    // refuses a system that another order of rows would have solved.
    if (window.lower < pivot && pivot < window.upper) return std::nullopt;
    for (size_t i = k + 1; i < Size; ++i) {
      const SoftDouble factor = rows[i][k] / pivot;
      // Starts right of the pivot: the entries below it would become 0, but nothing reads them
      // again. With the rows 2 1 | 5 and 1 3 | 10 the factor is 0.5, and the second row becomes
      // 2.5 | 7.5.
      for (size_t j = k + 1; j <= Size; ++j) rows[i][j] -= factor * rows[k][j];
    }
  }

  SoftVector<Size> solution;
  // Back substitution from the last row up; the test comes before the decrement because the index
  // is unsigned. In the same example the last unknown is 7.5 / 2.5 = 3, and the first (5 - 1 * 3)
  // / 2 = 1.
  for (size_t i = Size; i-- > 0;) {
    SoftDouble rest = rows[i][Size];
    for (size_t j = i + 1; j < Size; ++j) rest -= rows[i][j] * solution[j];
    solution[i] = rest / rows[i][i];
  }
  return solution;
}

int32_t toFixed(SoftDouble value) { return (value * SoftDouble::exactly(kQ15One)).toInt32(); }

NAD_NODISCARD nad_Result storeAffine(nad_Mvec6F32* out, const SoftVector<3>& rowX, const SoftVector<3>& rowY) {
  *out = {toFixed(rowX[0]), toFixed(rowX[1]), toFixed(rowX[2]), toFixed(rowY[0]), toFixed(rowY[1]), toFixed(rowY[2])};
  return NADREL_OK;
}

// No weight gives 0 instead of a division by zero, so a fitter without matches reports no shift. A
// sum of 30 over a weight of 4 gives 7.5.
SoftDouble meanOf(int64_t sum, int64_t weight) {
  return weight == 0 ? SoftDouble{} : SoftDouble::fromInteger(sum) / SoftDouble::fromInteger(weight);
}

// An affine map with the identity as its linear part; the two mean shifts stand third and sixth.
NAD_NODISCARD nad_Result storeMeanTranslation(nad_Mvec6F32* out, int64_t shiftX, int64_t shiftY, int64_t weight) {
  *out = {kQ15One, 0, toFixed(meanOf(shiftX, weight)), 0, kQ15One, toFixed(meanOf(shiftY, weight))};
  return NADREL_OK;
}

/// For 32-bit sums named x1, y1, x2, y2 and weight. The differences are right even if the sums have wrapped.
template <typename Sums>
NAD_NODISCARD nad_Result storeMeanTranslation(nad_Mvec6F32* out, const Sums& sums) {
  // With x1 at 2147483647 and a true x2 five higher, x2 is stored as -2147483644, and the wrapping
  // difference is still 5. What has to fit in 32 bits is thus the total shift, not the sums.
  return storeMeanTranslation(out, wrappingSub(sums.x2, sums.x1), wrappingSub(sums.y2, sums.y1), sums.weight);
}

template <typename Sum>
void addTerm(Sum& sum, WrappingInt term) {
  sum = wrappingAdd(sum, term.value);
}

/// One match, in the arithmetic of the sums.
struct PixelMatch {
  // The order is that of the parameters of the add functions, which fill the fields by position.
  WrappingInt x1, y1, weight, x2, y2;
};

// `Sums` is either nad_Lsm2 itself or the SimilaritySums of a larger fitter; only the names of the
// fields matter.
template <typename Sums>
void addFirstMoments(Sums& sums, const PixelMatch& match) {
  addTerm(sums.weight, match.weight);
  addTerm(sums.x1, match.weight * match.x1);
  addTerm(sums.y1, match.weight * match.y1);
  addTerm(sums.x2, match.weight * match.x2);
  addTerm(sums.y2, match.weight * match.y2);
}

/// For nad_Lsm4 and nad_Lsm3R.
template <typename Fitter>
NAD_NODISCARD nad_Result addSimilarityMatch(Fitter* fitter, const PixelMatch& match) {
  const auto [x1, y1, weight, x2, y2] = match;
  addFirstMoments(fitter->sums, match);
  addTerm(fitter->sums.squares, weight * (x1 * x1 + y1 * y1));
  addTerm(fitter->sums.dot, weight * (x2 * x1 + y2 * y1));
  // The right side for b. A quarter turn that takes (1, 0) to (0, -1) has a = 0 and b = 1, and
  // with weight 1 it adds 0 to `dot` and 0 * 0 - (-1) * 1 = 1 here.
  addTerm(fitter->sums.cross, weight * (x2 * y1 - y2 * x1));
  // The sums take a match of any weight, but one of weight 0 says nothing and must not help to
  // reach kMinSimilarityMatches.
  if (weight.value > 0) addTerm(fitter->count, 1);
  return NADREL_OK;
}

/// a, b, tx and ty of (a x + b y + tx, -b x + a y + ty).
template <typename Fitter>
std::optional<SoftVector<4>> solveSimilarity(const Fitter& fitter) {
  if (fitter.count < kMinSimilarityMatches) return std::nullopt;
  const SimilaritySums& s = fitter.sums;
  // Widened before the sign changes, since the lowest 32-bit value has no 32-bit negative.
  const int64_t minusX1 = -int64_t{s.x1};
  // The normal equations, one row for each of a, b, tx and ty. The zeros are there because the
  // products of the a and b terms cancel between the x and y residuals, and because tx and ty
  // never share a residual.
  return solveRows<4>({{s.squares, 0, s.x1, s.y1, s.dot},
                       {0, s.squares, s.y1, minusX1, s.cross},
                       {s.x1, s.y1, s.weight, 0, s.x2},
                       {s.y1, minusX1, 0, s.weight, s.y2}},
                      fitter.pivots);
}

template <typename Fitter>
NAD_NODISCARD nad_Result reset(Fitter* fitter) {
  *fitter = {};
  // Set after the assignment, which would overwrite it. A window from 0 to 0 would be empty and
  // let a zero pivot through, as both comparisons are strict.
  if constexpr (requires { fitter->pivots; }) fitter->pivots = kSmallPivots;
  return NADREL_OK;
}

/// Adds `term` to the last sum, term * y to the one before it, and so on.
void addPowers(std::span<int64_t> sums, WrappingInt term, int32_t y) {
  // With five sums, a term of 2 and y = 3, the sums grow by 162, 54, 18, 6 and 2, from first to
  // last.
  int64_t power = term.value;
  for (auto sum = sums.rbegin(); sum != sums.rend(); ++sum) {
    *sum = wrappingAdd(*sum, power);
    power = wrappingMul(power, y);
  }
}

/// nad_Lsm8 sums the six products of two of (x1, y1, 1) times each of these. The last of the 24 is never needed.
enum HomographyFactor : uint8_t { kByOne, kByX2, kByY2, kBySquares };
constexpr size_t kProducts = 6;
// Finds the product of features i and j, in either order, in the list x1 x1, x1 y1, x1, y1 y1, y1,
// 1. Features 1 and 2 are y1 and 1, so their product is entry 4.
constexpr size_t kProductIndex[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};

}  // namespace

// This model has no freedom at all: matches are ignored, and both solves give the identity.
NAD_NODISCARD nad_Result nad_Lsm0_init(nad_Lsm0* /*fitter*/) { return NADREL_OK; }

NAD_NODISCARD nad_Result nad_Lsm0_add(nad_Lsm0* /*fitter*/, int32_t /*x1*/, int32_t /*y1*/, int32_t /*weight*/,
                                      int32_t /*x2*/, int32_t /*y2*/) {
  return NADREL_OK;
}

NAD_NODISCARD nad_Result nad_Lsm0_solve(const nad_Lsm0* /*fitter*/, nad_Mvec6F32* out) {
  return nad_Mvec6F32_setIdentity(out);
}

NAD_NODISCARD nad_Result nad_Lsm0_solveLowerDOF(const nad_Lsm0* /*fitter*/, nad_Mvec6F32* out) {
  return nad_Mvec6F32_setIdentity(out);
}

NAD_NODISCARD nad_Result nad_Lsm2_init(nad_Lsm2* fitter) { return reset(fitter); }

NAD_NODISCARD nad_Result nad_Lsm2_add(nad_Lsm2* fitter, int32_t x1, int32_t y1, int32_t weight, int32_t x2,
                                      int32_t y2) {
  addFirstMoments(*fitter, {x1, y1, weight, x2, y2});
  return NADREL_OK;
}

// The best pure translation is the weighted mean of the shifts, so no system needs solving.
NAD_NODISCARD nad_Result nad_Lsm2_solve(const nad_Lsm2* fitter, nad_Mvec6F32* out) {
  return storeMeanTranslation(out, *fitter);
}

NAD_NODISCARD nad_Result nad_Lsm2_solveLowerDOF(const nad_Lsm2* /*fitter*/, nad_Mvec6F32* out) {
  return nad_Mvec6F32_setIdentity(out);
}

NAD_NODISCARD nad_Result nad_Lsm3S_init(nad_Lsm3S* fitter) { return reset(fitter); }

NAD_NODISCARD nad_Result nad_Lsm3S_add(nad_Lsm3S* fitter, int32_t x1, int32_t y1, int32_t weight, int32_t x2,
                                       int32_t y2) {
  return addSimilarityMatch(fitter, {x1, y1, weight, x2, y2});
}

NAD_NODISCARD nad_Result nad_Lsm3S_solve(const nad_Lsm3S* fitter, nad_Mvec6F32* out) {
  const SimilaritySums& s = fitter->sums;
  // The similarity system without b: the unknowns are the zoom and the two shifts, and a rotation
  // between the images is left unexplained.
  const auto solution = solveRows<3>(
      {{s.squares, s.x1, s.y1, s.dot}, {s.x1, s.weight, 0, s.x2}, {s.y1, 0, s.weight, s.y2}}, fitter->pivots);
  if (fitter->count < kMinSimilarityMatches || !solution) return nad_Lsm3S_solveLowerDOF(fitter, out);

  const auto [zoom, shiftX, shiftY] = *solution;
  return storeAffine(out, {zoom, {}, shiftX}, {SoftDouble{}, zoom, shiftY});
}

NAD_NODISCARD nad_Result nad_Lsm3S_solveLowerDOF(const nad_Lsm3S* fitter, nad_Mvec6F32* out) {
  return storeMeanTranslation(out, fitter->sums);
}

NAD_NODISCARD nad_Result nad_Lsm3R_init(nad_Lsm3R* fitter) { return reset(fitter); }

NAD_NODISCARD nad_Result nad_Lsm3R_add(nad_Lsm3R* fitter, int32_t x1, int32_t y1, int32_t weight, int32_t x2,
                                       int32_t y2) {
  // The same condition under which addSimilarityMatch counts a match, so the totals divided by
  // `count` are the plain mean position of the counted matches.
  if (weight > 0) {
    addTerm(fitter->totalX1, x1);
    addTerm(fitter->totalY1, y1);
  }
  return addSimilarityMatch(fitter, {x1, y1, weight, x2, y2});
}

// Fits a similarity, drops its zoom and keeps its rotation. The shift is then chosen so that the
// centroid of the first image's points lands where the similarity put it. Keeping the similarity's
// own shift would be wrong, since that belongs to the zoomed map.
NAD_NODISCARD nad_Result nad_Lsm3R_solve(const nad_Lsm3R* fitter, nad_Mvec6F32* out) {
  const auto [a, b, shiftX, shiftY] = solveSimilarity(*fitter).value_or(SoftVector<4>{});
  const SoftDouble zoom{nad_Double_sqrt((a * a + b * b).bits)};
  // Either there is no similarity, or it shrinks the image to a point and so has no rotation.
  if (zoom.isZero()) return nad_Lsm3R_solveLowerDOF(fitter, out);

  const SoftDouble cosine = a / zoom, sine = b / zoom;
  const SoftDouble x = meanOf(fitter->totalX1, fitter->count), y = meanOf(fitter->totalY1, fitter->count);
  // How far the similarity moves the centroid. For a = 2, b = 0, a shift of (-10, 0) and the
  // centroid (10, 5), it goes to (10, 10), which is a move of (0, 5).
  const SoftDouble centroidShiftX = a * x + b * y + shiftX - x;
  const SoftDouble centroidShiftY = -b * x + a * y + shiftY - y;
  // Rotates about the centroid and adds its move: R (p - c) + c + move, multiplied out. In the
  // example the rotation is the identity and the stored shift is (0, 5), not (-10, 0).
  return storeAffine(out, {cosine, sine, centroidShiftX - cosine * x - sine * y + x},
                     {-sine, cosine, centroidShiftY + sine * x - cosine * y + y});
}

NAD_NODISCARD nad_Result nad_Lsm3R_solveLowerDOF(const nad_Lsm3R* fitter, nad_Mvec6F32* out) {
  return storeMeanTranslation(out, fitter->sums);
}

NAD_NODISCARD nad_Result nad_Lsm4_init(nad_Lsm4* fitter) { return reset(fitter); }

NAD_NODISCARD nad_Result nad_Lsm4_add(nad_Lsm4* fitter, int32_t x1, int32_t y1, int32_t weight, int32_t x2,
                                      int32_t y2) {
  return addSimilarityMatch(fitter, {x1, y1, weight, x2, y2});
}

NAD_NODISCARD nad_Result nad_Lsm4_solve(const nad_Lsm4* fitter, nad_Mvec6F32* out) {
  const auto solution = solveSimilarity(*fitter);
  if (!solution) return nad_Lsm4_solveLowerDOF(fitter, out);

  // The zoom stays in a and b here, unlike in nad_Lsm3R_solve.
  const auto [a, b, shiftX, shiftY] = *solution;
  return storeAffine(out, {a, b, shiftX}, {-b, a, shiftY});
}

NAD_NODISCARD nad_Result nad_Lsm4_solveLowerDOF(const nad_Lsm4* fitter, nad_Mvec6F32* out) {
  return storeMeanTranslation(out, fitter->sums);
}

NAD_NODISCARD nad_Result nad_Lsm6_init(nad_Lsm6* fitter) { return reset(fitter); }

NAD_NODISCARD nad_Result nad_Lsm6_add(nad_Lsm6* fitter, int32_t x1, int32_t y1, int32_t weight, int32_t x2,
                                      int32_t y2) {
  // The weighted features x1, y1 and 1. The right sides are summed in this order, which must match
  // the order of the rows in nad_Lsm6_solve.
  const WrappingInt weighted[] = {wrappingMul(weight, x1), wrappingMul(weight, y1), weight};
  addTerm(fitter->x1x1, weighted[0] * x1);
  addTerm(fitter->x1y1, weighted[0] * y1);
  addTerm(fitter->y1y1, weighted[1] * y1);
  addTerm(fitter->x1, weighted[0]);
  addTerm(fitter->y1, weighted[1]);
  addTerm(fitter->weight, weight);
  for (size_t i = 0; i < std::size(weighted); ++i) {
    addTerm(fitter->x2Terms[i], weighted[i] * x2);
    addTerm(fitter->y2Terms[i], weighted[i] * y2);
  }
  return NADREL_OK;
}

NAD_NODISCARD nad_Result nad_Lsm6_solve(const nad_Lsm6* fitter, nad_Mvec6F32* out) {
  // Both output rows have the same matrix and differ in the right side alone. The pivots do not
  // depend on the right side, so either both solutions exist or neither does.
  const auto solveFor = [&s = *fitter](const std::array<int64_t, 3>& terms) {
    return solveRows<3>(
        {{s.x1x1, s.x1y1, s.x1, terms[0]}, {s.x1y1, s.y1y1, s.y1, terms[1]}, {s.x1, s.y1, s.weight, terms[2]}},
        s.pivots);
  };
  const auto rowX = solveFor(fitter->x2Terms);
  const auto rowY = solveFor(fitter->y2Terms);
  return rowX && rowY ? storeAffine(out, *rowX, *rowY) : nad_Lsm6_solveLowerDOF(fitter, out);
}

NAD_NODISCARD nad_Result nad_Lsm6_solveLowerDOF(const nad_Lsm6* fitter, nad_Mvec6F32* out) {
  // The last term of each list belongs to the feature 1 and so is the plain weighted sum of x2 or
  // y2.
  return storeMeanTranslation(out, wrappingSub(fitter->x2Terms.back(), fitter->x1),
                              wrappingSub(fitter->y2Terms.back(), fitter->y1), fitter->weight);
}

NAD_NODISCARD nad_Result nad_LsmRolling_init(nad_LsmRolling* fitter) { return reset(fitter); }

NAD_NODISCARD nad_Result nad_LsmRolling_add(nad_LsmRolling* fitter, int32_t x1, int32_t y1, int32_t weight, int32_t x2,
                                            int32_t y2) {
  // Both the horizontal shift x2 - x1 and the target row y2 are modelled as quadratics in y1.
  // Their normal equations need the powers of y1 from 4 down to 0, stored in that order.
  addPowers(fitter->rowPowers, weight, y1);
  addPowers(fitter->shiftTerms, (WrappingInt{x2} - x1) * weight, y1);
  addPowers(fitter->rowTerms, WrappingInt{y2} * weight, y1);
  return NADREL_OK;
}

NAD_NODISCARD nad_Result nad_LsmRolling_solve(const nad_LsmRolling* fitter, nad_MvecRolling* out) {
  const auto solveFor = [&p = fitter->rowPowers](const std::array<int64_t, 3>& terms) {
    // Row by row, the equations for the coefficients of y1 squared, y1 and 1. Matches that all lie
    // in row 0 leave p[0] at 0, which is refused as a pivot and leads to the lower model.
    return solveRows<3>({{p[0], p[1], p[2], terms[0]}, {p[1], p[2], p[3], terms[1]}, {p[2], p[3], p[4], terms[2]}},
                        kZeroPivots);
  };
  const auto shift = solveFor(fitter->shiftTerms);
  const auto row = solveFor(fitter->rowTerms);
  if (!shift || !row) return nad_LsmRolling_solveLowerDOF(fitter, out);

  *out = {(*shift)[0], (*shift)[1], (*shift)[2], (*row)[0], (*row)[1], (*row)[2]};
  return NADREL_OK;
}

NAD_NODISCARD nad_Result nad_LsmRolling_solveLowerDOF(const nad_LsmRolling* fitter, nad_MvecRolling* out) {
  const int64_t weight = fitter->rowPowers[4];
  const int64_t rows = fitter->rowPowers[3];
  (void)nad_MvecRolling_setIdentity(out);  // Fails only for null, and the caller has checked.
  out->c = meanOf(fitter->shiftTerms.back(), weight);
  // The mean of y2 - y1. Two matches of weight 1 that go from rows 10 and 20 to 13 and 23 give (36
  // - 30) / 2 = 3.
  out->f = meanOf(wrappingSub(fitter->rowTerms.back(), rows), weight);
  return NADREL_OK;
}

// Starting from the identity means that output before the first solve is a valid map.
nad_Result nad_Lsm8_init(nad_Lsm8* fitter) {
  *fitter = {{}, kIdentityMatrix3};
  return NADREL_OK;
}

nad_Result nad_Lsm8_add(nad_Lsm8* fitter, int32_t x1, int32_t y1, int32_t weight, int32_t x2, int32_t y2) {
  const double x = x1, y = y1, u = x2, v = y2;
  const double products[kProducts] = {x * x, x * y, x, y * y, y, 1};
  const double factors[] = {1, u, v, u * u + v * v};
  for (size_t i = 0; i < fitter->sums.size(); ++i) {
    // The sums lie in groups of six, one group for each factor. Sum 9 has factor 1 and product 3,
    // so it collects weight * x2 * y1 * y1. The order of `factors` must be that of
    // HomographyFactor.
    fitter->sums[i] += weight * factors[i / kProducts] * products[i % kProducts];
  }
  return NADREL_OK;
}

// The normal equations of m0 x + m1 y + m2 = x2 (m6 x + m7 y + 1) and its twin for y2. The first two rows of the
// homography meet only themselves and the last row.
nad_Result nad_Lsm8_solve(nad_Lsm8* fitter) {
  constexpr int kUnknowns = 8;
  constexpr int kLastRow = 6;  // The index of m6.
  constexpr double kMinPivot = 1e-8;
  const auto sum = [&](size_t factor, int i, int j) { return fitter->sums[factor * kProducts + kProductIndex[i][j]]; };

  std::array<double, size_t{kUnknowns} * kUnknowns> elements{};
  const SquareMatrixView matrix{elements.data(), kUnknowns};
  // The ninth element is the fixed 1 of the homography. The solver replaces the first eight, which
  // hold the right side until then.
  Matrix3 solution{0, 0, 0, 0, 0, 0, 0, 0, 1};
  for (int i = 0; i < kLastRow; ++i) {
    const size_t coordinate = i < 3 ? kByX2 : kByY2;
    // i / 3 * 3 is the first column of the row's own block: row 4 fills columns 3 to 5 with the
    // sums for y1.
    for (int j = 0; j < 3; ++j) matrix[i][i / 3 * 3 + j] = sum(kByOne, i % 3, j);
    // Fills the columns of m6 and m7 above the diagonal; their mirror image in the last two rows
    // stays 0, as the solver works from the upper triangle.
    for (int j = 0; j < 2; ++j) matrix[i][kLastRow + j] = -sum(coordinate, i % 3, j);
    solution[i] = sum(coordinate, i % 3, 2);
  }
  for (int i = 0; i < 2; ++i) {
    // m6 and m7 occur in the residuals of both coordinates, so their sums carry x2 squared plus y2
    // squared.
    for (int j = 0; j < 2; ++j) matrix[kLastRow + i][kLastRow + j] = sum(kBySquares, i, j);
    solution[kLastRow + i] = -sum(kBySquares, i, 2);
  }

  // A system that is refused gives the identity, not the previous homography, and the result is
  // NADREL_OK in both cases.
  fitter->homography = solveCholesky(matrix, solution.data(), kMinPivot) ? solution : kIdentityMatrix3;
  return NADREL_OK;
}

nad_Result nad_Lsm8_outputMvec(const nad_Lsm8* fitter, nad_Mvec8F32* out) {
  *out = toMvec8F32(fitter->homography);
  return NADREL_OK;
}

}  // namespace nadrel
