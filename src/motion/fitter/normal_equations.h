// The linear system of a least-squares step over several images, and its assembly from sums of moments.
#pragma once

#include <hwy/highway.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <span>

#include "motion/fitter/multi_image_protocol.h"
#include "runtime/heap/heap_array.h"
#include "runtime/math/linear_solver.h"
#include "runtime/math/vector_loop.h"

namespace nadrel {

inline constexpr int kMaxFitIterations = 100;
inline constexpr double kSettledStep = 1e-8;

/// The coefficients of a quantity that is linear in the features of a match.
template <size_t Features>
using LinearForm = std::array<double, Features>;

/// The weighted sums, over the matches of a pair of images, of the products of any two features.
template <size_t Features>
using GramMatrix = std::array<std::array<double, Features>, Features>;

/// The derivative of a residual by one unknown.
template <size_t Features>
struct Derivative {
  size_t unknown;
  LinearForm<Features> form;
};

namespace hn = hwy::HWY_NAMESPACE;

/// to[k] += from[k] for the first `count` elements, as many at a time as a vector holds.
inline void addEach(double* to, const double* from, size_t count) {
  const hn::ScalableTag<double> lanes;
  nadrel::lanes::forEachVectorThenValue(
      lanes, size_t{0}, count,
      [=](size_t k) { hn::StoreU(hn::Add(hn::LoadU(lanes, to + k), hn::LoadU(lanes, from + k)), lanes, to + k); },
      [&](size_t k) { to[k] += from[k]; });
}

/// to[k] += a x[k] + b y[k] for the first `count` elements, the two products added first, as many at a time as a
/// vector holds.
inline void addTwoProducts(double* to, double a, const double* x, double b, const double* y, size_t count) {
  const hn::ScalableTag<double> lanes;
  const auto factorA = hn::Set(lanes, a);
  const auto factorB = hn::Set(lanes, b);
  nadrel::lanes::forEachVectorThenValue(
      lanes, size_t{0}, count,
      [&](size_t k) {
        const auto products =
            hn::Add(hn::Mul(factorA, hn::LoadU(lanes, x + k)), hn::Mul(factorB, hn::LoadU(lanes, y + k)));
        hn::StoreU(hn::Add(hn::LoadU(lanes, to + k), products), lanes, to + k);
      },
      [&](size_t k) { to[k] += a * x[k] + b * y[k]; });
}

/// The Gauss-Newton terms of one pair of images, over the unknowns of the first image and then those of the second.
template <size_t UnknownsPerImage>
struct PairTerms {
  static constexpr size_t kSize = 2 * UnknownsPerImage;

  double halfCost = 0;
  std::array<double, kSize> gradient{};
  std::array<std::array<double, kSize>, kSize> hessian{};  ///< The upper triangle.

  /// Adds one component of the residual. `derivatives` are in ascending order of their unknowns, at most one for each,
  /// and may leave out those that are zero.
  template <size_t Features>
  void addResidual(const GramMatrix<Features>& gram, const LinearForm<Features>& residual,
                   std::span<const Derivative<Features>> derivatives) {
    const auto dot = [](const auto& a, const auto& b) {
      return std::inner_product(a.begin(), a.end(), b.begin(), 0.0);
    };
    halfCost += 0.5 * dot(applyGram(gram, residual), residual);
    const FormColumns<Features> columns = columnsOf(derivatives);
    std::array<double, kPaddedForms> dots;
    for (size_t i = 0; i < derivatives.size(); ++i) {
      const size_t row = derivatives[i].unknown;
      const LinearForm<Features> weighted = applyGram(gram, derivatives[i].form);
      gradient[row] += dot(weighted, residual);
      dotsWithLaterForms(weighted, columns, i, derivatives.size(), dots);
      for (size_t other = i; other < derivatives.size(); ++other) {
        hessian[row][derivatives[other].unknown] += dots[other];
      }
    }
  }

 private:
  using Lanes = hn::ScalableTag<double>;
  /// Room for the forms of all the derivatives, and for the lanes past the last of them.
  static constexpr size_t kPaddedForms = kSize + hn::MaxLanes(Lanes());

  /// The derivatives' forms feature by feature, each feature's coefficients in the order of the derivatives.
  template <size_t Features>
  using FormColumns = std::array<std::array<double, kPaddedForms>, Features>;

  /// The lanes past the last form are 0, so that the products that they make are numbers that nothing reads.
  template <size_t Features>
  static FormColumns<Features> columnsOf(std::span<const Derivative<Features>> derivatives) {
    FormColumns<Features> columns;
    const size_t padded = derivatives.size() + hn::Lanes(Lanes());
    for (size_t feature = 0; feature < Features; ++feature) {
      for (size_t form = 0; form < derivatives.size(); ++form) columns[feature][form] = derivatives[form].form[feature];
      std::fill(columns[feature].begin() + derivatives.size(), columns[feature].begin() + padded, 0.0);
    }
    return columns;
  }

  /// dots[k] = dot(weighted, form k) for the forms from `first` to `count`, a vector of forms at a time: each lane adds
  /// the products feature by feature from 0, as the dot product of one form does.
  template <size_t Features>
  static void dotsWithLaterForms(const LinearForm<Features>& weighted, const FormColumns<Features>& columns,
                                 size_t first, size_t count, std::array<double, kPaddedForms>& dots) {
    const Lanes lanes;
    for (size_t form = first; form < count; form += hn::Lanes(lanes)) {
      auto sum = hn::Zero(lanes);
      for (size_t feature = 0; feature < Features; ++feature) {
        sum = hn::Add(sum, hn::Mul(hn::Set(lanes, weighted[feature]), hn::LoadU(lanes, &columns[feature][form])));
      }
      hn::StoreU(sum, lanes, &dots[form]);
    }
  }

  /// The Gram matrix times `form`, a row of the matrix at a time, as many of its columns at once as a vector holds.
  template <size_t Features>
  static LinearForm<Features> applyGram(const GramMatrix<Features>& gram, const LinearForm<Features>& form) {
    const Lanes lanes;
    LinearForm<Features> product{};
    for (size_t i = 0; i < Features; ++i) {
      if (form[i] == 0) continue;  // Most are.
      const auto factor = hn::Set(lanes, form[i]);
      nadrel::lanes::forEachVectorThenValue(
          lanes, size_t{0}, Features,
          [&](size_t j) {
            const auto added = hn::Mul(factor, hn::LoadU(lanes, &gram[i][j]));
            hn::StoreU(hn::Add(hn::LoadU(lanes, &product[j]), added), lanes, &product[j]);
          },
          [&](size_t j) { product[j] += form[i] * gram[i][j]; });
    }
    return product;
  }
};

/// A symmetric system over the unknowns of images 1 .. N - 1, image after image, on the heap for the length of a
/// solve. Starts out zero. False when the allocation failed.
template <size_t UnknownsPerImage>
class NormalEquations {
 public:
  static constexpr int kPerImage = UnknownsPerImage;
  using Unknowns = std::array<double, UnknownsPerImage>;

  NormalEquations(nad_Heap2* heap, int32_t imageCount)
      : size_(kPerImage * (imageCount - 1)), storage_(heap, int64_t{size_} * (size_ + 1)) {
    clear();
  }

  explicit operator bool() const { return static_cast<bool>(storage_); }
  int size() const { return size_; }
  void clear() { std::ranges::fill(storage_, 0.0); }

  /// Only the diagonal and what lies above it need filling.
  SquareMatrixView matrix() const { return {storage_.data() + size_, size_}; }
  /// The right side, which a solver turns into the solution.
  double* vector() const { return storage_.data(); }

  static int indexOf(int32_t image, size_t unknown) { return kPerImage * (image - 1) + static_cast<int>(unknown); }
  double& matrixAt(int32_t rowImage, size_t row, int32_t columnImage, size_t column) const {
    return matrix()[indexOf(rowImage, row)][indexOf(columnImage, column)];
  }
  double& vectorAt(int32_t image, size_t unknown) const { return vector()[indexOf(image, unknown)]; }

  /// Adds the terms of a pair, leaving out those of image 0. Unless one of them is image 0, `first` < `second`.
  void addPair(int32_t first, int32_t second, const PairTerms<UnknownsPerImage>& terms) {
    const std::array<int32_t, 2> images = {first, second};
    for (size_t row = 0; row < terms.gradient.size(); ++row) {
      const int32_t rowImage = images[row / kPerImage];
      if (rowImage == 0) continue;
      vectorAt(rowImage, row % kPerImage) -= terms.gradient[row];
      // An image's unknowns lie side by side in a row of the system, as in a row of the terms.
      for (size_t block = row / kPerImage; block < images.size(); ++block) {
        if (images[block] == 0) continue;
        const size_t begin = std::max(row, block * kPerImage);
        addEach(&matrixAt(rowImage, row % kPerImage, images[block], begin % kPerImage), &terms.hessian[row][begin],
                (block + 1) * kPerImage - begin);
      }
    }
  }

  /// Whether isSmall(unknown, its part of the solution) holds for all the unknowns, which begin with image 1's.
  template <typename IsSmall>
  bool isSmallStep(const Unknowns* unknowns, IsSmall isSmall) const {
    for (int index = 0; index < size_; ++index) {
      if (!isSmall(unknowns[index / kPerImage][index % kPerImage], vector()[index])) return false;
    }
    return true;
  }

  bool hasFiniteSolution() const {
    return std::all_of(vector(), vector() + size_, [](double value) { return std::isfinite(value); });
  }

  void addSolutionTo(Unknowns* unknowns) const {
    for (int index = 0; index < size_; ++index) unknowns[index / kPerImage][index % kPerImage] += vector()[index];
  }

 private:
  int size_;
  HeapArray<double> storage_;
};

/// The test of convergence for unknowns that are measured absolutely. NaN never passes.
inline bool barelyMoves(double before, double step) { return std::abs((before + step) - before) < kSettledStep; }

/// Gauss-Newton's loop. `solveStep` fills and solves the cleared system and says how that went.
template <size_t UnknownsPerImage, typename SolveStep, typename IsSmall>
nad_MILsm_FailureCode iterateToConvergence(NormalEquations<UnknownsPerImage>& system,
                                           std::array<double, UnknownsPerImage>* unknowns, SolveStep solveStep,
                                           IsSmall isSmall) {
  for (int iteration = 0; iteration < kMaxFitIterations; ++iteration) {
    system.clear();
    if (const nad_MILsm_FailureCode failure = solveStep(); failure != kFitSolved) return failure;
    const bool settled = system.isSmallStep(unknowns, isSmall);
    system.addSolutionTo(unknowns);
    if (settled) return kFitSolved;
  }
  return kFitNotConverged;
}

/// The failure code for what a factorising solver returned in `system`. A match at infinity or NaN leaves no number in
/// the solution, and the motions must not take it.
template <size_t UnknownsPerImage>
nad_MILsm_FailureCode pivotOutcome(bool solved, const NormalEquations<UnknownsPerImage>& system) {
  return solved && system.hasFiniteSolution() ? kFitSolved : kFitSmallPivot;
}

}  // namespace nadrel
