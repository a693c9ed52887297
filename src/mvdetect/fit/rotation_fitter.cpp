// The layer fitters of a camera that only rotates. One gives homographies of the layer, the other quaternions.
#include "motion/fitter/rotation_fitter.h"

#include "motion/fitter/fitter_storage.h"
#include "mvdetect/fit/layer_model.h"
#include "mvdetect/heap_use.h"

namespace nadrel {
namespace {

constexpr uint32_t kObjectAllowance = 424;
constexpr uint32_t kQuaternionReserve = 1 << 20;
constexpr double kDefaultFocalLength = 1000;
/// Image 0 has no pair blocks: its matches are summed in the other image's own block.
constexpr int32_t kFirstPairedImage = 1;

/// The rotation that carries the directions of `image` into those of image 0.
Matrix3 rotationOf(const nad_MILsm8R& fit, int32_t image) {
  const auto [yaw, pitch, roll] = fit.angles[image - 1];
  Matrix3 rotation;
  (void)nad_Mvec8Real_buildRotation(rotation.data(), kRotationInverse, -yaw, -pitch, -roll);  // A known order.
  return rotation;
}

/// An image's own moments do not tell its pairs apart, so they still hold the matches with every image that has been
/// cleared or dropped. That does not move the solution, but shortens each step towards it until the fit runs out of
/// iterations. The cross moments that remain, turned by the current rotations, give them anew.
void rebuildOwnMoments(nad_MILsm8R& fit) {
  const auto addTo = [&fit](int32_t image, const Matrix3& moments) {
    constexpr size_t kUpperTriangle[] = {0, 1, 2, 4, 5, 8};
    for (size_t i = 0; i < std::size(kUpperTriangle); ++i) fit.images[image - 1].own[i] += moments[kUpperTriangle[i]];
  };
  for (int32_t upper = 1; upper < fit.imageCount; ++upper) {
    const Matrix3 firstToUpper = transposed(rotationOf(fit, upper));
    fit.images[upper - 1].own = {};
    addTo(upper, multiply(firstToUpper, fit.images[upper - 1].cross));
    for (int32_t lower = kFirstPairedImage; lower < upper; ++lower) {
      const Matrix3 lowerToUpper = multiply(firstToUpper, rotationOf(fit, lower));
      addTo(upper, multiply(lowerToUpper, pairBlock(fit, lower, upper).cross));
      addTo(lower, multiply(pairBlock(fit, lower, upper).cross, lowerToUpper));
    }
  }
}

/// What the two share: the window of images.
struct RotationFitter {
  int32_t width;
  int32_t height;
  double focalLength;
  nad_MILsm8R fit;

  static int64_t heldBytes(int64_t images) {
    const int64_t pairBytes = sizeof(RotationPairMoments<double>) / 2 * std::max<int64_t>(images * (images - 1), 1);
    const int64_t flagBytes = 3 * (images + 1);
    return kHeapSlack + sizeof(double) + (sizeof(RotationAngles) + sizeof(RotationImageMoments<double>)) * images +
           pairBytes + flagBytes;
  }
  /// An allowance, well above what the solve takes.
  static int64_t borrowedBytes(int64_t images) { return kHeapSlack + (324 * images + 480) * images; }

  NAD_NODISCARD nad_Result construct(nad_Heap2* heap) {
    focalLength = kDefaultFocalLength;
    return nad_construct_MILsm8R(&fit, heap);
  }
  nad_Result destruct() { return nad_destruct_MILsm8R(&fit); }

  NAD_NODISCARD nad_Result clear(int32_t image) {
    NAD_TRY(checkImage(&fit, image));
    if (image == 0) return NADREL_ERROR_UNSUPPORTED;
    fit.images[image - 1] = {};
    clearPairsOf(fit, image, kFirstPairedImage);
    rebuildOwnMoments(fit);
    return NADREL_OK;
  }

  /// Leaves the angles where they are: they are seeded anew before every solve.
  NAD_NODISCARD nad_Result update(int32_t image) {
    NAD_TRY(checkImage(&fit, image));
    for (int32_t moved = std::max(image, 1); moved < fit.imageCount - 1; ++moved) {
      fit.images[moved - 1] = fit.images[moved];
      if (image == 0) fit.images[moved - 1].cross = pairBlock(fit, 1, moved + 1).cross;
    }
    dropFromPairs(fit, image, kFirstPairedImage);
    return NADREL_OK;
  }

  NAD_NODISCARD nad_Result solve() { return nad_MILsm8R_solve(&fit); }
  NAD_NODISCARD nad_Result getFailureCode(int32_t* code) const { return reportFailure(fit, code); }

  NAD_NODISCARD nad_Result addDirections(int32_t imageA, const Vector3& a, int32_t imageB, const Vector3& b,
                                         int32_t weight) {
    return nad_MILsm8R_addRealOnSphere(&fit, imageA, imageB, a.x, a.y, a.z, b.x, b.y, b.z, weight);
  }
};

/// Works in pixels of the layer, through a camera of the focal length that it is given.
struct nad_MvecDetectMulti2_Lsm8R : RotationFitter {
  NAD_NODISCARD nad_Result setFocalLength(double pixels) {
    focalLength = pixels;
    return width >= 1 && height >= 1 ? installCamera() : NADREL_OK;
  }

  nad_Result init(int32_t layerWidth, int32_t layerHeight, int32_t imageCount) {
    width = layerWidth;
    height = layerHeight;
    NAD_TRY(installCamera());
    return nad_MILsm8R_init(&fit, imageCount);
  }

  NAD_NODISCARD nad_Result addF32(int32_t imageA, int32_t xA, int32_t yA, int32_t imageB, int32_t xB, int32_t yB,
                                  int32_t weight) {
    return nad_MILsm8R_addF32(&fit, imageA, xA, yA, imageB, xB, yB, weight);
  }

  NAD_NODISCARD nad_Result add3DF32(int32_t imageA, int32_t xA, int32_t yA, int32_t zA, int32_t imageB, int32_t xB,
                                    int32_t yB, int32_t zB, int32_t weight) {
    const auto ray = [&camera = fit.camera.pinhole](int32_t x, int32_t y, int32_t z) {
      return Vector3{fromQ15(x) - camera.center.x, fromQ15(y) - camera.center.y, camera.focalLength * fromQ15(z)};
    };
    return addDirections(imageA, ray(xA, yA, zA), imageB, ray(xB, yB, zB), weight);
  }

  NAD_NODISCARD nad_Result setInitialMvec(const MotionValue* motion, int32_t image) {
    const nad_Mvec8Real homography = matrixOf(*motion);
    return nad_MILsm8R_setInitialMvecReal(&fit, &homography, image);
  }

  NAD_NODISCARD nad_Result outputMvec(MotionValue* motion, int32_t image) const {
    nad_Mvec8Real homography{};
    NAD_TRY(nad_MILsm8R_outputMvecReal(&fit, &homography, image));
    return nad_MvecDetectMulti2_Mvec_convertFrom8Real(motion, &homography);
  }

 private:
  NAD_NODISCARD nad_Result installCamera() {
    const double viewAngle = 2 * nad_RawDouble_atan2(nad_RawDouble_hypot(width, height) / 2, focalLength);
    return nad_MILsm8R_setCameraParam(&fit, width, height, radiansToDegrees(viewAngle));
  }
};

/// Works on the directions that the lens gives. Its camera is a token, through which a starting rotation is handed in.
struct nad_MvecDetectMulti2_Lsm3Q : RotationFitter {
  static int64_t heldBytes(int64_t images) { return RotationFitter::heldBytes(images) + kQuaternionReserve; }

  NAD_NODISCARD nad_Result setFocalLength(double pixels) {
    focalLength = pixels;
    return NADREL_OK;
  }

  nad_Result init(int32_t /*layerWidth*/, int32_t /*layerHeight*/, int32_t imageCount) {
    width = height = 2;
    NAD_TRY(nad_MILsm8R_setCameraParam(&fit, width, height, kHalfPi));
    return nad_MILsm8R_init(&fit, imageCount);
  }

  NAD_NODISCARD nad_Result addF32(int32_t imageA, int32_t xA, int32_t yA, int32_t imageB, int32_t xB, int32_t yB,
                                  int32_t weight) {
    return add3DF32(imageA, xA, yA, kQ15One, imageB, xB, yB, kQ15One, weight);
  }

  NAD_NODISCARD nad_Result add3DF32(int32_t imageA, int32_t xA, int32_t yA, int32_t zA, int32_t imageB, int32_t xB,
                                    int32_t yB, int32_t zB, int32_t weight) {
    return addDirections(imageA, {fromQ15(xA), fromQ15(yA), fromQ15(zA)}, imageB,
                         {fromQ15(xB), fromQ15(yB), fromQ15(zB)}, weight);
  }

  NAD_NODISCARD nad_Result setInitialMvec(const MotionValue* motion, int32_t image) {
    const PinholeCamera& camera = fit.camera.pinhole;
    const nad_Mvec8Real homography =
        withOrigin(toMvec(toPixelSpace(matrixOf(*motion).m, camera.focalLength)), -camera.center);
    return nad_MILsm8R_setInitialMvecReal(&fit, &homography, image);
  }

  NAD_NODISCARD nad_Result outputMvec(MotionValue* motion, int32_t image) const {
    if (motion->dof != kDofRotation) return NADREL_ERROR_PARAM;
    Matrix3 rotation;
    NAD_TRY(nad_MILsm8R_outputRotationMatrix(&fit, rotation.data(), image));
    const nad_Quaternion quaternion = quaternionFromMatrix(rotation);
    return nad_MvecDetectMulti2_Mvec_set(motion, &quaternion);
  }
};

}  // namespace

constinit const LayerModel kRotationHomographyModel = layerModelOf<nad_MvecDetectMulti2_Lsm8R>(kObjectAllowance);
constinit const LayerModel kRotationModel = layerModelOf<nad_MvecDetectMulti2_Lsm3Q>(kObjectAllowance);

}  // namespace nadrel
