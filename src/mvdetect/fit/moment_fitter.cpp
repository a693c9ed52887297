// The layer fitters of the models that are linear in their unknowns: translation, the two shears and the affine map.
// They sum integer moments of the matches, and solve the normal equations of those once.
#include <array>

#include "motion/fitter/fitter_storage.h"
#include "motion/fitter/normal_equations.h"
#include "mvdetect/fit/layer_model.h"
#include "mvdetect/heap_use.h"

namespace nadrel {
namespace {

constexpr double kMinPivot = 1e-8;
constexpr uint32_t kObjectAllowance = 176;

/// The elements of the map (a x + b y + c, d x + e y + f), as they are numbered in a Matrix3.
enum Element : size_t { kA, kB, kC, kD, kE, kF };

/// Weighted sums over the matches of two images, of centred Q15 positions in the lower and the upper one, times 32768.
enum Moment : size_t {
  kWeight,
  kXLower,
  kYLower,
  kXUpper,
  kYUpper,
  kXXLower,
  kXYLower,
  kYYLower,
  kXXUpper,
  kYYUpper,
  kXYUpper,
  kXLowerXUpper,
  kXLowerYUpper,
  kYLowerXUpper,
  kYLowerYUpper,
  kMomentCount
};
constexpr size_t kFirstOrderMomentCount = kYUpper + 1;

template <size_t kCount>
void addMoments(std::array<int64_t, kCount>& moments, PointQ15 lower, PointQ15 upper, int64_t weight) {
  const auto times = [](int64_t a, int64_t b) { return wrappingMul(a, b) >> kQ15Shift; };
  const int64_t xLower = times(lower.x, weight);
  const int64_t yLower = times(lower.y, weight);
  const int64_t xUpper = times(upper.x, weight);
  const int64_t yUpper = times(upper.y, weight);
  const std::array<int64_t, kMomentCount> terms = {weight,
                                                   xLower,
                                                   yLower,
                                                   xUpper,
                                                   yUpper,
                                                   times(xLower, lower.x),
                                                   times(xLower, lower.y),
                                                   times(yLower, lower.y),
                                                   times(xUpper, upper.x),
                                                   times(yUpper, upper.y),
                                                   times(xUpper, upper.y),
                                                   times(xLower, upper.x),
                                                   times(xLower, upper.y),
                                                   times(yLower, upper.x),
                                                   times(yLower, upper.y)};
  for (size_t moment = 0; moment < kCount; ++moment) moments[moment] = wrappingAdd(moments[moment], terms[moment]);
}

/// The sums of the products of any two of (x, y, 1) in the lower image and (x, y, 1) in the upper one.
template <size_t kCount>
GramMatrix<6> gramMatrixOf(const std::array<int64_t, kCount>& moments) {
  constexpr Moment kProducts[6][6] = {{kXXLower, kXYLower, kXLower, kXLowerXUpper, kXLowerYUpper, kXLower},
                                      {kXYLower, kYYLower, kYLower, kYLowerXUpper, kYLowerYUpper, kYLower},
                                      {kXLower, kYLower, kWeight, kXUpper, kYUpper, kWeight},
                                      {kXLowerXUpper, kYLowerXUpper, kXUpper, kXXUpper, kXYUpper, kXUpper},
                                      {kXLowerYUpper, kYLowerYUpper, kYUpper, kXYUpper, kYYUpper, kYUpper},
                                      {kXLower, kYLower, kWeight, kXUpper, kYUpper, kWeight}};
  GramMatrix<6> gram{};
  for (size_t row = 0; row < 6; ++row) {
    for (size_t column = 0; column < 6; ++column) {
      const Moment moment = kProducts[row][column];
      if (moment < kCount) gram[row][column] = static_cast<double>(moments[moment]);
    }
  }
  return gram;
}

/// Fits to each image a map into image 0, in centred pixels, that differs from the identity only in `kUnknowns`.
template <Element... kUnknowns>
struct MomentFitter {
  static constexpr size_t kUnknownCount = sizeof...(kUnknowns);
  static constexpr std::array<Element, kUnknownCount> kElements = {kUnknowns...};
  static constexpr bool kIsTranslation = kUnknownCount == 2;

  using Parameters = std::array<double, kUnknownCount>;
  using Moments = std::array<int64_t, kIsTranslation ? kFirstOrderMomentCount : kMomentCount>;

  nad_Heap2* heap;
  int32_t imageCount;
  int32_t failureCode;
  Moments* pairs;
  Parameters* parameters;  ///< Beginning with image 1. Zero without a solution.
  int32_t width;
  int32_t height;
  PointQ15 centre;

  static int64_t heldBytes(int64_t images) {
    return kHeapSlack + (sizeof(Parameters) + sizeof(Moments) * images) * images;
  }
  static int64_t borrowedBytes(int64_t images) {
    const int64_t unknowns = kUnknownCount * images;
    return kHeapSlack + sizeof(double) * unknowns * (unknowns + 1);
  }

  friend Moments& pairBlock(const MomentFitter& fitter, int32_t lower, int32_t upper) {
    return fitter.pairs[pairTableIndex(fitter.imageCount, lower, upper)];
  }

  NAD_NODISCARD nad_Result construct(nad_Heap2* ownHeap) {
    heap = ownHeap;
    return NADREL_OK;
  }

  nad_Result destruct() {
    release(heap, pairs, parameters);
    return NADREL_OK;
  }

  nad_Result init(int32_t layerWidth, int32_t layerHeight, int32_t images) {
    if (images < 1) return NADREL_ERROR_PARAM;
    width = layerWidth;
    height = layerHeight;
    centre = {centreInQ15(width), centreInQ15(height)};
    imageCount = images;
    const int64_t fitted = images - 1;
    const nad_Result result =
        reallocateZeroed(heap, pairs, fitted * fitted) | reallocateZeroed(heap, parameters, fitted);
    return result == NADREL_OK ? result : result | destruct();
  }

  NAD_NODISCARD nad_Result clear(int32_t image) {
    NAD_TRY(checkImage(this, image));
    clearPairsOf(*this, image);
    return NADREL_OK;
  }

  NAD_NODISCARD nad_Result update(int32_t image) {
    NAD_TRY(checkImage(this, image));
    dropFromPairs(*this, image);
    return NADREL_OK;
  }

  NAD_NODISCARD nad_Result addF32(int32_t imageA, int32_t xA, int32_t yA, int32_t imageB, int32_t xB, int32_t yB,
                                  int32_t weight) {
    NAD_TRY(checkPair(this, imageA, imageB));
    const auto match = orderedMatch(imageA, centred(xA, yA), imageB, centred(xB, yB));
    addMoments(pairBlock(*this, match.lower, match.upper), match.inLower, match.inUpper, weight);
    return NADREL_OK;
  }

  NAD_NODISCARD nad_Result setInitialMvec(const MotionValue*, int32_t) { return NADREL_OK; }

  NAD_NODISCARD nad_Result solve() {
    NAD_TRY(checkReady(this));
    failureCode = kLayerFitFailed;
    std::fill_n(parameters, imageCount - 1, Parameters{});
    NormalEquations<kUnknownCount> system(heap, imageCount);
    if (!system) return NADREL_ERROR_MALLOC;

    for (int32_t upper = 1; upper < imageCount; ++upper) {
      for (int32_t lower = 0; lower < upper; ++lower) system.addPair(lower, upper, termsOf(lower, upper));
    }
    if (!solveLdlt(system.matrix(), system.vector(), kMinPivot)) return NADREL_OK;
    system.addSolutionTo(parameters);
    failureCode = 0;
    return NADREL_OK;
  }

  NAD_NODISCARD nad_Result getFailureCode(int32_t* code) const { return reportFailure(*this, code); }

  NAD_NODISCARD nad_Result outputMvec(MotionValue* motion, int32_t image) const {
    NAD_TRY(checkImage(this, image));
    if (image == 0) return motion->ops.setIdentity(motion);

    nad_Mvec8Real intoFirst = mapOf(parameters[image - 1]);
    if constexpr (kUnknownCount == 4) {
      // The shears are held in Q15, to which the conversion below would only truncate.
      for (double& element : intoFirst.m) element = fromQ15(roundToQ15(element));
    }
    // Without a solution the map is the identity or singular, and so inverts to the identity.
    *motion = inverse(motionLike(*motion, intoFirst));
    if constexpr (kIsTranslation) return NADREL_OK;
    return nad_MvecDetectMulti2_Mvec_changeOriginF32(motion, motion, wrappingNeg(centre.x), wrappingNeg(centre.y));
  }

 private:
  PointQ15 centred(int32_t x, int32_t y) const { return {wrappingSub(x, centre.x), wrappingSub(y, centre.y)}; }

  static nad_Mvec8Real mapOf(const Parameters& values) {
    nad_Mvec8Real map = kIdentityMvec;
    for (size_t unknown = 0; unknown < kUnknownCount; ++unknown) map[kElements[unknown]] = values[unknown];
    return map;
  }

  /// The terms of the error lowerMap(p) - upperMap(q) with every unknown at zero. As the error is linear in them, one
  /// step from there is the solution.
  PairTerms<kUnknownCount> termsOf(int32_t lower, int32_t upper) const {
    constexpr size_t kUnknownsPerAxis = kUnknownCount / 2;
    const GramMatrix<6> gram = gramMatrixOf(pairBlock(*this, lower, upper));
    const nad_Mvec8Real upperMap = mapOf({});
    const nad_Mvec8Real lowerMap = lower == 0 ? kIdentityMvec : upperMap;

    PairTerms<kUnknownCount> terms;
    for (size_t axis = 0; axis < 2; ++axis) {
      const Vector3 p = rowOf(lowerMap.m, axis);
      const Vector3 q = rowOf(upperMap.m, axis);
      std::array<Derivative<6>, 2 * kUnknownsPerAxis> derivatives{};
      for (size_t i = 0; i < kUnknownsPerAxis; ++i) {
        const size_t unknown = axis * kUnknownsPerAxis + i;
        const size_t column = kElements[unknown] % 3;
        derivatives[i].unknown = unknown;
        derivatives[i].form[column] = 1;
        derivatives[kUnknownsPerAxis + i].unknown = kUnknownCount + unknown;
        derivatives[kUnknownsPerAxis + i].form[3 + column] = -1;
      }
      terms.template addResidual<6>(gram, {p.x, p.y, p.z, -q.x, -q.y, -q.z}, derivatives);
    }
    return terms;
  }
};

using nad_MvecDetectMulti2_Lsm2 = MomentFitter<kC, kF>;
using nad_MvecDetectMulti2_Lsm4H = MomentFitter<kB, kC, kE, kF>;
using nad_MvecDetectMulti2_Lsm4V = MomentFitter<kA, kC, kD, kF>;
using nad_MvecDetectMulti2_Lsm6 = MomentFitter<kA, kB, kC, kD, kE, kF>;

}  // namespace

constinit const LayerModel kTranslationModel = layerModelOf<nad_MvecDetectMulti2_Lsm2>(kObjectAllowance);
constinit const LayerModel kHorizontalShearModel = layerModelOf<nad_MvecDetectMulti2_Lsm4H>(kObjectAllowance);
constinit const LayerModel kVerticalShearModel = layerModelOf<nad_MvecDetectMulti2_Lsm4V>(kObjectAllowance);
constinit const LayerModel kAffineModel = layerModelOf<nad_MvecDetectMulti2_Lsm6>(kObjectAllowance);

}  // namespace nadrel
