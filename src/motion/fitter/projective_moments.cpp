#include "motion/fitter/projective_moments.h"

#include <utility>

namespace nadrel {
namespace {

enum Monomial : uint8_t { kOne, kX, kY, kXx, kXy, kYy, kMonomialCount };

/// Where the sum of two monomials lies: the first point's picks the row, the second point's the column.
constexpr uint8_t kMomentIndex[kMonomialCount][kMonomialCount] = {{0, 3, 4, 8, 10, 9},     {1, 11, 12, 21, 23, 22},
                                                                  {2, 13, 14, 24, 26, 25}, {5, 15, 16, 27, 29, 28},
                                                                  {6, 17, 18, 30, 32, 31}, {7, 19, 20, 33, 35, 34}};

/// The product of two of the homogeneous coordinates (x, y, 1).
constexpr Monomial kProduct[3][3] = {{kXx, kXy, kX}, {kXy, kYy, kY}, {kX, kY, kOne}};

/// The error is linear in the nine products of a coordinate of the first point with one of the second.
constexpr size_t kFeatures = 9;
using Form = LinearForm<kFeatures>;

constexpr std::array<Vector3, 3> kUnit = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

std::array<double, kMonomialCount> monomialsOf(Point2d p) { return {1, p.x, p.y, p.x * p.x, p.x * p.y, p.y * p.y}; }

GramMatrix<kFeatures> gramOf(const ProjectiveMoments& moments) {
  GramMatrix<kFeatures> gram;
  for (size_t i = 0; i < kFeatures; ++i) {
    for (size_t j = 0; j < kFeatures; ++j) {
      gram[i][j] = moments[kMomentIndex[kProduct[i / 3][j / 3]][kProduct[i % 3][j % 3]]];
    }
  }
  return gram;
}

/// (a . first point) (b . second point).
Form productForm(const Vector3& a, const Vector3& b) {
  return {a.x * b.x, a.x * b.y, a.x * b.z, a.y * b.x, a.y * b.y, a.y * b.z, a.z * b.x, a.z * b.y, a.z * b.z};
}

/// Adds the error along one axis: 0 for x, 1 for y.
void addAxis(PairTerms<kProjectiveUnknowns>& terms, const GramMatrix<kFeatures>& gram, const Matrix3& first,
             const Matrix3& second, size_t axis) {
  const Vector3 p = rowOf(first, axis), pw = rowOf(first, 2);
  const Vector3 q = rowOf(second, axis), qw = rowOf(second, 2);
  Form residual = productForm(p, qw);
  std::ranges::transform(residual, productForm(pw, q), residual.begin(), std::minus{});

  // In each image the error depends on the three elements of the axis's row and on the two free ones of the last row.
  constexpr size_t kPerImage = 5;
  std::array<Derivative<kFeatures>, 2 * kPerImage> derivatives;
  for (size_t i = 0; i < kPerImage; ++i) {
    const bool lastRow = i >= 3;
    const size_t unknown = 3 * (lastRow ? 2 : axis) + i % 3;
    derivatives[i] = {unknown, productForm(kUnit[i % 3], lastRow ? -q : qw)};
    derivatives[kPerImage + i] = {kProjectiveUnknowns + unknown, productForm(lastRow ? p : -pw, kUnit[i % 3])};
  }
  terms.addResidual<kFeatures>(gram, residual, derivatives);
}

}  // namespace

void addMatch(ProjectiveMoments& moments, Point2d first, Point2d second, double weight) {
  const auto ofFirst = monomialsOf(first);
  const auto ofSecond = monomialsOf(second);
  for (size_t i = 0; i < kMonomialCount; ++i) {
    for (size_t j = 0; j < kMonomialCount; ++j) moments[kMomentIndex[i][j]] += weight * ofFirst[i] * ofSecond[j];
  }
}

void swapPointRoles(ProjectiveMoments& moments) {
  for (size_t i = 0; i < kMonomialCount; ++i) {
    for (size_t j = 0; j < i; ++j) std::swap(moments[kMomentIndex[i][j]], moments[kMomentIndex[j][i]]);
  }
}

PairTerms<kProjectiveUnknowns> projectiveTerms(const ProjectiveMoments& moments, const Matrix3& first,
                                               const Matrix3& second) {
  const GramMatrix<kFeatures> gram = gramOf(moments);
  PairTerms<kProjectiveUnknowns> terms;
  addAxis(terms, gram, first, second, 0);
  addAxis(terms, gram, first, second, 1);
  return terms;
}

}  // namespace nadrel
