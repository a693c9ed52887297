#include "motion/fitter/fixed_rotation_fitter.h"

#include "motion/fitter/q15_elementary.h"
#include "motion/fitter/rotation_model.h"
#include "runtime/math/rounding.h"
#include "runtime/math/wrapping_int.h"

namespace nadrel {

template <>
struct FitterLayout<nad_MILsm8RFixedPoint> : RotationLayout<nad_MILsm8RFixedPoint> {
  static void setDefaults(nad_MILsm8RFixedPoint& fitter) { fitter.sumsOverflowed = 0; }
};

namespace {

using Fitter = nad_MILsm8RFixedPoint;

/// Beyond this side, in pixels, a product of three Q5 factors leaves 32 bits.
constexpr int32_t kMaxFixedPointSide = 80;
constexpr int kQ15ToQ5 = 10;
constexpr int kQ15ToQ7 = 8;
constexpr int kQ30ToQ27 = 3;
constexpr int32_t kQ5One = 1 << 5;
constexpr int32_t kQ27One = 1 << 27;

/// Rotation matrices in Q15, and their products for the normal equations in Q27.
struct Q15Arithmetic {
  using Number = int32_t;
  using Matrix = std::array<int32_t, 9>;
  static constexpr int32_t kOne = kQ15One;

  static int32_t sine(double angle) { return nad_mi_lsm_sin(roundToQ15(angle)); }
  static int32_t cosine(double angle) { return nad_mi_lsm_sin(wrappingAdd(roundToQ15(angle), kHalfPiQ15)); }

  static Matrix product(const Matrix& a, const Matrix& b) {
    Matrix result{};
    for (size_t i = 0; i < result.size(); ++i) {
      for (size_t k = 0; k < 3; ++k) result[i] += (a[i / 3 * 3 + k] * b[3 * k + i % 3]) >> kQ15Shift;
    }
    return result;
  }

  static Matrix3 transposedProduct(const Matrix& a, const Matrix& b) {
    Matrix3 result;
    for (size_t i = 0; i < result.size(); ++i) result[i] = dotColumns<kQ30ToQ27>(a, i / 3, b, i % 3);
    return result;
  }

  /// The two equal elements either side of the diagonal are rounded as one, which keeps a bit more.
  static Matrix3 transposedSquare(const Matrix& a) {
    Matrix3 result;
    for (size_t i = 0; i < result.size(); ++i) {
      const size_t row = i / 3, column = i % 3;
      result[i] =
          row == column ? dotColumns<kQ30ToQ27>(a, row, a, row) : 0.5 * dotColumns<kQ30ToQ27 - 1>(a, row, a, column);
    }
    return result;
  }

  static Matrix3 rescaled(const Matrix& a) { return scaled(toMatrix({a}), kQ27One); }

 private:
  template <int kShift>
  static int32_t dotColumns(const Matrix& a, size_t columnA, const Matrix& b, size_t columnB) {
    int32_t sum = 0;
    for (size_t k = 0; k < 3; ++k) sum += shiftRounded<kShift>(a[3 * k + columnA] * b[3 * k + columnB]);
    return sum;
  }
};

using Jet = RotationJet<Q15Arithmetic>;

/// The fitter's blocks, read as sums of one type.
template <typename Sum>
struct MomentsAs {
  const Fitter& fitter;

  RotationImageMoments<Sum>& image(int32_t index) const { return select(fitter.images[index - 1]); }
  RotationPairMoments<Sum>& pair(int32_t lower, int32_t upper) const { return select(pairBlock(fitter, lower, upper)); }

  static auto& select(auto& either) {
    if constexpr (std::is_integral_v<Sum>) {
      return either.fixed;
    } else {
      return either.real;
    }
  }
};

/// addProduct for the caller's 32-bit Q7 sums of Q5 factors, which wrap.
struct AddQ7Product {
  WrappingInt weightQ5;
  void operator()(int32_t& sum, int32_t a, int32_t b) const { sum = (((weightQ5 * a * b) >> kQ15ToQ7) + sum).value; }
};

/// addProduct for the fitter's own Q7 sums, in 64 bits. A product or a sum that would leave them marks the sums as
/// spoilt instead of wrapping.
struct AddCheckedQ7Product {
  int64_t weightQ5;
  int32_t* overflowed;
  void operator()(int64_t& sum, int64_t a, int64_t b) const {
    int64_t product = 0;
    if (__builtin_mul_overflow(weightQ5, a, &product) || __builtin_mul_overflow(product, b, &product) ||
        __builtin_add_overflow(sum, product >> kQ15ToQ7, &sum)) {
      *overflowed = 1;
    }
  }
};

int32_t toQ5(double value) { return saturatingCast(value * kQ5One + 0.5); }

/// The ray through a Q15 pixel, in Q5 pixels.
template <typename Number = int32_t>
Direction<Number> rayOf(const Fitter& fitter, int32_t x, int32_t y) {
  return {Number{x >> kQ15ToQ5} - fitter.centerXQ5, Number{y >> kQ15ToQ5} - fitter.centerYQ5, fitter.focalLengthQ5};
}

/// An image's rows of the system begin at the first image with which it shares a match.
void findRowStarts(const Fitter& fitter, const HeapArray<int>& rowStarts) {
  for (int32_t image = 1; image < fitter.imageCount; ++image) {
    int32_t first = 1;
    while (first < image && pairBlock(fitter, first, image).fixed.count == 0) ++first;
    std::fill_n(&rowStarts[RotationSystem::indexOf(image, 0)], RotationSystem::kPerImage,
                RotationSystem::indexOf(first, 0));
  }
}

/// How much larger the elements of the integer sums' system are than those of unit directions: their matrices are
/// Q27, their moments Q7, and their rays are pixels long, about a focal length.
double systemScaleOf(const Fitter& fitter) {
  const double focalLength = fitter.focalLengthQ5 / double{kQ5One};
  return double{kQ27One} * (1 << 7) * focalLength * focalLength;
}

void dropMatches(Fitter& fitter) {
  if (checkReady(&fitter) != NADREL_OK) return;
  zeroElements(fitter.images, fitter.imageCount - 1);
  zeroElements(fitter.pairs, FitterLayout<Fitter>::pairCount(fitter.imageCount));
  fitter.sumsOverflowed = 0;
}

}  // namespace

NAD_DEFINE_COMMON_FITTER_OPERATIONS(MILsm8RFixedPoint)

nad_Result nad_construct_MILsm8RFixedPoint(Fitter* fitter, nad_Heap2* heap) {
  if (!heap) return NADREL_ERROR_PARAM;
  NAD_TRY(constructFitter(fitter, heap));
  fitter->camera.pinhole = kDefaultPinhole;
  fitter->isFixedPoint = 1;
  return NADREL_OK;
}

nad_Result nad_MILsm8RFixedPoint_init(Fitter* fitter, int32_t imageCount) {
  return initRotationArrays(fitter, imageCount);
}

nad_Result nad_MILsm8RFixedPoint_clear(Fitter* fitter) { return clearArrays(fitter); }

nad_Result nad_MILsm8RFixedPoint_changeImageNum(Fitter* fitter, int32_t imageCount) {
  return resizeRotationArrays(fitter, imageCount);
}

nad_Result nad_MILsm8RFixedPoint_copy(Fitter* dst, const Fitter* src) {
  NAD_TRY(copyRotationFitter(dst, src));
  dst->isFixedPoint = src->isFixedPoint;
  dst->focalLengthQ5 = src->focalLengthQ5;
  dst->centerXQ5 = src->centerXQ5;
  dst->centerYQ5 = src->centerYQ5;
  dst->sumsOverflowed = src->sumsOverflowed;
  return NADREL_OK;
}

nad_Result nad_MILsm8RFixedPoint_addReal(Fitter* fitter, int32_t imageA, int32_t imageB, double xA, double yA,
                                         double xB, double yB, double weight) {
  NAD_TRY(checkPair(fitter, imageA, imageB));
  if (fitter->isFixedPoint) {
    const auto match = orderedMatch(imageA, rayOf<int64_t>(*fitter, roundToQ15(xA), roundToQ15(yA)), imageB,
                                    rayOf<int64_t>(*fitter, roundToQ15(xB), roundToQ15(yB)));
    addDirections(MomentsAs<int64_t>{*fitter}, match,
                  AddCheckedQ7Product{roundToQ15(weight) >> kQ15ToQ5, &fitter->sumsOverflowed});
  } else {
    const PinholeCamera& camera = fitter->camera.pinhole;
    const auto match = orderedMatch(imageA, bearingOf(camera, {xA, yA}), imageB, bearingOf(camera, {xB, yB}));
    addDirections(MomentsAs<double>{*fitter}, match, AddWeightedProduct{weight});
  }
  return NADREL_OK;
}

nad_Result nad_MILsm8RFixedPoint_accumDiagF32(const Fitter* fitter, int32_t* sums, int32_t x, int32_t y,
                                              int32_t weight) {
  if (!fitter || !sums) return NADREL_ERROR_PARAM;
  addOwnMoments(sums, rayOf(*fitter, x, y), AddQ7Product{weight >> kQ15ToQ5});
  return NADREL_OK;
}

nad_Result nad_MILsm8RFixedPoint_clearBlock(Fitter* fitter, int32_t /*imageA*/, int32_t /*imageB*/) {
  return fitter ? NADREL_ERROR_UNSUPPORTED : NADREL_ERROR_PARAM;
}

nad_Result nad_MILsm8RFixedPoint_solve(Fitter* fitter) {
  NAD_TRY(checkReady(fitter));
  RotationSystem system(fitter->heap, fitter->imageCount);
  const HeapArray<Jet> jets(fitter->heap, fitter->imageCount - 1);
  const HeapArray<int> rowStarts(fitter->heap, system.size());
  if (!system || !jets || !rowStarts) return failForMemory(fitter);

  for (int32_t slot = 0; slot < fitter->imageCount - 1; ++slot) {
    jets[slot] = Jet::of(fitter->angles[slot], {kRollAxis, kPitchAxis, kYawAxis});
  }
  if (fitter->isFixedPoint && fitter->sumsOverflowed) {
    fitter->failureCode = kFitSmallPivot;
    return NADREL_OK;
  }
  if (fitter->isFixedPoint) {
    fillRotationSystem(system, MomentsAs<int64_t>{*fitter}, jets);
  } else {
    fillRotationSystem(system, MomentsAs<double>{*fitter}, jets);
  }

  findRowStarts(*fitter, rowStarts);
  // The thresholds that tell a singular system go with the scale of its elements, so both sums judge alike.
  const double scale = fitter->isFixedPoint ? systemScaleOf(*fitter) : 1;
  fitter->failureCode =
      fitter->imageCount == 2
          ? solveSingleRotation(system, scale)
          : pivotOutcome(solveLdlt(system.matrix(), system.vector(), kMinRotationPivot * scale, rowStarts.span()),
                         system);
  if (fitter->failureCode == kFitSolved) system.addSolutionTo(fitter->angles);
  return NADREL_OK;
}

nad_Result nad_MILsm8RFixedPoint_setCameraParam(Fitter* fitter, int32_t width, int32_t height, double viewAngle) {
  if (!fitter) return NADREL_ERROR_PARAM;
  fitter->camera = makeFitterCamera(width, height, viewAngle);
  fitter->focalLengthQ5 = toQ5(fitter->camera.pinhole.focalLength);
  fitter->centerXQ5 = toQ5(fitter->camera.pinhole.center.x);
  fitter->centerYQ5 = toQ5(fitter->camera.pinhole.center.y);
  if (fitter->isFixedPoint && std::max(width, height) > kMaxFixedPointSide) {
    fitter->isFixedPoint = 0;
    dropMatches(*fitter);  // Their integers would be read as doubles from now on.
  }
  return NADREL_OK;
}

nad_Result nad_MILsm8RFixedPoint_calcRotMat(const Fitter* fitter, double* rotation, const double* homography) {
  if (!fitter || !rotation || !homography) return NADREL_ERROR_PARAM;
  std::ranges::copy(fitter->camera.pinhole.rotationOf(matrixFrom(homography)), rotation);
  return NADREL_OK;
}

nad_Result nad_MILsm8RFixedPoint_outputMvecReal(const Fitter* fitter, nad_Mvec8Real* out, int32_t image) {
  if (!out) return NADREL_ERROR_PARAM;
  NAD_TRY(checkImage(fitter, image));
  if (image == 0) return nad_Mvec8Real_setIdentity(out);

  const RotationAngles& angles = fitter->angles[image - 1];
  *out = {homographyOfAngles(fitter->camera, kRotationInverse, angles).m, negated(angles)};
  return NADREL_OK;
}

nad_Result nad_MILsm8RFixedPoint_outputMvec(const Fitter* fitter, nad_Mvec8F32* out, int32_t image) {
  return outputRounded(nad_MILsm8RFixedPoint_outputMvecReal, fitter, out, image);
}

nad_Result nad_MILsm8RFixedPoint_setInitialMvecReal(Fitter* fitter, const nad_Mvec8Real* mvec, int32_t image) {
  if (!mvec) return NADREL_ERROR_PARAM;
  NAD_TRY(checkImage(fitter, image));
  if (image == 0) return NADREL_OK;

  // The angles are those of the way back, taken from the rotation nearest to the motion.
  RotationAngles forward{};
  const nad_Result result = estimateAngles(forward, fitter->camera, *mvec);
  const nad_Mvec8Real back = homographyOfAngles(fitter->camera, kRotationInverse, forward);
  return result | estimateAngles(fitter->angles[image - 1], fitter->camera, back);
}

nad_Result nad_MILsm8RFixedPoint_setInitialMvec(Fitter* fitter, const nad_Mvec8F32* mvec, int32_t /*image*/) {
  return fitter && mvec ? NADREL_OK : NADREL_ERROR_PARAM;
}

}  // namespace nadrel
