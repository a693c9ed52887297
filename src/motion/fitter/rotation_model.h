// What the two rotation fitters do alike. They differ in their number format, which is a template parameter here.
// Only their own sources include this.
#pragma once

#include <numeric>

#include "motion/fitter/fitter_storage.h"
#include "motion/fitter/normal_equations.h"
#include "motion/fitter/rotation_moments.h"
#include "motion/mvec8_f32.h"

namespace nadrel {

using RotationSystem = NormalEquations<3>;

inline constexpr PinholeCamera kDefaultPinhole = {250, {160, 160}};
inline constexpr int32_t kMinRotationImages = 2;
inline constexpr double kMinRotationPivot = 1e-16;

/// The FitterLayout of both.
template <typename Fitter>
struct RotationLayout {
  static constexpr int32_t kFirstPairedImage = 1;
  static int64_t pairCount(int64_t imageCount) { return (imageCount - 1) * (imageCount - 2) / 2; }

  static void forEachImageArray(int64_t imageCount, auto visit) {
    visit(&Fitter::angles, imageCount - 1);
    visit(&Fitter::images, imageCount - 1);
    visit(&Fitter::angleFlags, 3 * imageCount);
  }

  static void setDefaults(Fitter& /*fitter*/) {}
};

template <typename Fitter>
NAD_NODISCARD nad_Result initRotationArrays(Fitter* fitter, int32_t imageCount) {
  return imageCount < kMinRotationImages ? releaseArrays(fitter) | NADREL_ERROR_PARAM : initArrays(fitter, imageCount);
}

template <typename Fitter>
NAD_NODISCARD nad_Result resizeRotationArrays(Fitter* fitter, int32_t imageCount) {
  if (imageCount < kMinRotationImages) return NADREL_ERROR_PARAM;
  NAD_TRY(checkReady(fitter));
  return resizeArrays(fitter, imageCount);
}

/// Copies the arrays and the camera. Never initialises `dst`.
template <typename Fitter>
NAD_NODISCARD nad_Result copyRotationFitter(Fitter* dst, const Fitter* src) {
  if (!dst || !src) return NADREL_ERROR_PARAM;
  if (checkReady(dst) != NADREL_OK || dst->imageCount != src->imageCount) return NADREL_ERROR_STATE;
  NAD_TRY(copyArrays(dst, src));
  dst->camera = src->camera;
  return NADREL_OK;
}

inline FitterCamera makeFitterCamera(int32_t width, int32_t height, double viewAngle) {
  return {width, height, viewAngle, PinholeCamera::fromViewAngle(width, height, viewAngle)};
}

/// nad_Mvec8Real_setRotationAngle for this camera.
inline nad_Mvec8Real homographyOfAngles(const FitterCamera& camera, RotationOrder order, const RotationAngles& angles) {
  nad_Mvec8Real mvec{};
  // Fails only for null.
  (void)nad_Mvec8Real_setRotationAngle(&mvec, camera.width, camera.height, order, angles[0], angles[1], angles[2],
                                       camera.viewAngle);
  return mvec;
}

/// nad_Mvec8Real_estimateRotationAngle for this camera.
NAD_NODISCARD inline nad_Result estimateAngles(RotationAngles& angles, const FitterCamera& camera,
                                               const nad_Mvec8Real& mvec) {
  return nad_Mvec8Real_estimateRotationAngle(&angles[0], &angles[1], &angles[2], &mvec, camera.width, camera.height,
                                             camera.viewAngle);
}

constexpr RotationAngles negated(const RotationAngles& angles) { return {-angles[0], -angles[1], -angles[2]}; }

/// The Q15 output of a fitter, from its real one.
template <typename Fitter>
NAD_NODISCARD nad_Result outputRounded(nad_Result (*outputReal)(const Fitter*, nad_Mvec8Real*, int32_t),
                                       const Fitter* fitter, nad_Mvec8F32* out, int32_t image) {
  if (!out) return NADREL_ERROR_PARAM;
  nad_Mvec8Real real{};
  NAD_TRY(outputReal(fitter, &real, image));
  *out = toMvec8F32(real.m);
  return NADREL_OK;
}

template <typename Number>
using Direction = std::array<Number, 3>;

inline Direction<double> unitDirection(const Vector3& ray) {
  const Vector3 unit = ray / length(ray);
  return {unit.x, unit.y, unit.z};
}

inline Direction<double> bearingOf(const PinholeCamera& camera, Point2d pixel) {
  return unitDirection({pixel.x - camera.center.x, pixel.y - camera.center.y, camera.focalLength});
}

/// addProduct for moments in doubles.
struct AddWeightedProduct {
  double weight;
  void operator()(double& sum, double a, double b) const { sum += weight * a * b; }
};

/// Adds a direction's six second moments through addProduct(sum, component, component).
template <typename Sum>
void addOwnMoments(Sum* sums, const Direction<Sum>& direction, auto addProduct) {
  for (size_t row = 0; row < 3; ++row) {
    for (size_t column = row; column < 3; ++column) addProduct(*sums++, direction[row], direction[column]);
  }
}

/// Adds a match of two directions. `moments` gives the fitter's blocks as image(index) and pair(lower, upper).
template <typename Sum>
void addDirections(const auto& moments, const Match<Direction<Sum>>& match, auto addProduct) {
  RotationImageMoments<Sum>& upper = moments.image(match.upper);
  addOwnMoments(upper.own.data(), match.inUpper, addProduct);

  std::array<Sum, 9>* cross = &upper.cross;
  if (match.lower > 0) {
    addOwnMoments(moments.image(match.lower).own.data(), match.inLower, addProduct);
    RotationPairMoments<Sum>& pair = moments.pair(match.lower, match.upper);
    pair.count = wrappingAdd(pair.count, 1);
    cross = &pair.cross;
  }
  for (size_t i = 0; i < cross->size(); ++i) addProduct((*cross)[i], match.inLower[i / 3], match.inUpper[i % 3]);
}

/// The angles, in the order of RotationAngles.
enum RotationAxis : uint8_t { kYawAxis, kPitchAxis, kRollAxis };

/// A rotation matrix with its derivatives by the three angles.
///
/// `Arithmetic` is the number format. It has the types Number and Matrix, the constant kOne, and the functions
/// sine(angle), cosine(angle), product(A, B), and three that give doubles of one common scale: transposedProduct(A, B)
/// for A^T B, transposedSquare(A) for A^T A, and rescaled(A).
template <typename Arithmetic>
struct RotationJet {
  using Number = typename Arithmetic::Number;
  using Matrix = typename Arithmetic::Matrix;

  Matrix rotation;
  std::array<Matrix, 3> derivatives;

  /// The product of the three rotations about `axes`, from left to right.
  static RotationJet of(const RotationAngles& angles, const std::array<RotationAxis, 3>& axes) {
    std::array<Matrix, 3> factors;
    std::array<Matrix, 3> slopes;
    for (size_t i = 0; i < 3; ++i) {
      const Number sine = Arithmetic::sine(angles[axes[i]]);
      const Number cosine = Arithmetic::cosine(angles[axes[i]]);
      factors[i] = aboutAxis(axes[i], cosine, sine, Arithmetic::kOne);
      slopes[i] = aboutAxis(axes[i], -sine, cosine, 0);
    }

    const auto chain = [](const Matrix& a, const Matrix& b, const Matrix& c) {
      return Arithmetic::product(Arithmetic::product(a, b), c);
    };
    RotationJet jet;
    jet.rotation = chain(factors[0], factors[1], factors[2]);
    jet.derivatives[axes[0]] = chain(slopes[0], factors[1], factors[2]);
    jet.derivatives[axes[1]] = chain(factors[0], slopes[1], factors[2]);
    jet.derivatives[axes[2]] = chain(factors[0], factors[1], slopes[2]);
    return jet;
  }

 private:
  static Matrix aboutAxis(RotationAxis axis, Number cosine, Number sine, Number onAxis) {
    if (axis == kYawAxis) return {cosine, 0, sine, 0, onAxis, 0, -sine, 0, cosine};
    if (axis == kPitchAxis) return {onAxis, 0, 0, 0, cosine, -sine, 0, sine, cosine};
    return {cosine, -sine, 0, sine, cosine, 0, 0, 0, onAxis};
  }
};

/// The sum of the products of corresponding elements.
template <typename Sum>
double weigh(const std::array<Sum, 9>& moments, const Matrix3& matrix) {
  return std::inner_product(moments.begin(), moments.end(), matrix.begin(), 0.0);
}

/// Sets an image's part of the right side and its diagonal block from its own moments.
template <typename Arithmetic, typename Sum>
void setImageTerms(RotationSystem& system, int32_t image, const RotationImageMoments<Sum>& moments,
                   const RotationJet<Arithmetic>& jet) {
  const auto& [xx, xy, xz, yy, yz, zz] = moments.own;
  const std::array<Sum, 9> own = {xx, xy, xz, xy, yy, yz, xz, yz, zz};
  for (size_t row = 0; row < 3; ++row) {
    const auto& slope = jet.derivatives[row];
    system.vectorAt(image, row) = weigh(moments.cross, Arithmetic::rescaled(slope)) -
                                  weigh(own, Arithmetic::transposedProduct(jet.rotation, slope));
    system.matrixAt(image, row, image, row) = weigh(own, Arithmetic::transposedSquare(slope));
    for (size_t column = row + 1; column < 3; ++column) {
      system.matrixAt(image, row, image, column) =
          weigh(own, Arithmetic::transposedProduct(slope, jet.derivatives[column]));
    }
  }
}

template <typename Arithmetic, typename Sum>
void addPairTerms(RotationSystem& system, const Match<const RotationJet<Arithmetic>*>& jets,
                  const std::array<Sum, 9>& cross) {
  const auto weighProduct = [&](const auto& a, const auto& b) {
    return weigh(cross, Arithmetic::transposedProduct(a, b));
  };
  const RotationJet<Arithmetic>& lower = *jets.inLower;
  const RotationJet<Arithmetic>& upper = *jets.inUpper;
  for (size_t row = 0; row < 3; ++row) {
    system.vectorAt(jets.lower, row) += weighProduct(lower.derivatives[row], upper.rotation);
    system.vectorAt(jets.upper, row) += weighProduct(lower.rotation, upper.derivatives[row]);
    for (size_t column = 0; column < 3; ++column) {
      system.matrixAt(jets.lower, row, jets.upper, column) =
          -weighProduct(lower.derivatives[row], upper.derivatives[column]);
    }
  }
}

/// Fills a cleared system for the sum of w |R_lower a - R_upper b|^2. `jets` begin with image 1's.
///
/// Every image's own terms go in before any pair's, so that each part of the right side is summed in one order: the
/// image's own term, then its pairs in the order of the table.
template <typename Arithmetic>
void fillRotationSystem(RotationSystem& system, const auto& moments, const HeapArray<RotationJet<Arithmetic>>& jets) {
  const auto lastImage = static_cast<int32_t>(jets.size());
  for (int32_t image = 1; image <= lastImage; ++image) {
    setImageTerms(system, image, moments.image(image), jets[image - 1]);
  }
  for (int32_t lower = 1; lower <= lastImage; ++lower) {
    for (int32_t upper = lower + 1; upper <= lastImage; ++upper) {
      const auto& pair = moments.pair(lower, upper);
      if (pair.count != 0) {
        addPairTerms<Arithmetic>(system, {lower, &jets[lower - 1], upper, &jets[upper - 1]}, pair.cross);
      }
    }
  }
}

/// Solves the system of two images, whose elements are `scale` times those of unit directions.
inline nad_MILsm_FailureCode solveSingleRotation(RotationSystem& system, double scale = 1) {
  constexpr double kMinDeterminant = 1e-8;
  if (!solveSymmetric3x3(system.matrix(), system.vector(), kMinDeterminant * scale * scale * scale)) {
    return kFitSingular;
  }
  return pivotOutcome(true, system);
}

}  // namespace nadrel
