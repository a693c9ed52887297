/*
 * Plugs the general projective solver into the slots of a layer fitter. The solver works with the
 * origin at the layer's centre, so matches and starting motions are shifted there on the way in
 * and solved matrices are shifted back on the way out. Tolerances limit the fit: init fills in
 * defaults, a caller may replace those of single images, and restrainWhereUnset then covers the
 * remaining images and forgets who set what.
 */
#include "mvdetect/fit/projective_fitter.h"

#include "motion/fitter/fitter_storage.h"
#include "motion/fitter/projective_fitter.h"
#include "mvdetect/fit/layer_model.h"
#include "mvdetect/heap_use.h"

namespace nadrel {
namespace {

constexpr uint32_t kObjectAllowance = 216;

/// Runs a restrained projective fit in coordinates centred on the layer.
struct nad_MvecDetectMulti2_Lsm8 {
  int32_t width;
  int32_t height;
  // The centre is held twice: in Q15 for the match positions, in pixels for the matrices.
  PointQ15 centreQ15;
  Point2d centre;
  nad_MILsm8St fit;
  uint32_t restrainedByCaller;  ///< A bit for each image whose tolerances the caller set for the coming step.

  // Three parameter sets for each fitted image and a square table of moments: 3 fitted images need
  // 9 sets and 9 blocks.
  static int64_t heldBytes(int64_t images) {
    return kHeapSlack + (3 * sizeof(ProjectiveParameters) + sizeof(ProjectiveMoments) * images) * images;
  }
  static int64_t borrowedBytes(int64_t images) {
    const int64_t unknowns = kProjectiveUnknowns * images;
    return kHeapSlack + sizeof(double) * unknowns * (unknowns + 7);
  }

  NAD_NODISCARD nad_Result construct(nad_Heap2* heap) { return nad_construct_MILsm8St(&fit, heap); }
  nad_Result destruct() { return nad_destruct_MILsm8St(&fit); }

  nad_Result init(int32_t layerWidth, int32_t layerHeight, int32_t imageCount) {
    width = layerWidth;
    height = layerHeight;
    centreQ15 = {centreInQ15(width), centreInQ15(height)};
    centre = {0.5 * width, 0.5 * height};
    restrainedByCaller = 0;
    NAD_TRY(nad_MILsm8St_init(&fit, imageCount));
    // The order is that of the matrix elements, so the third and sixth bound the shift: a layer
    // 1920 wide allows 192000 pixels, which hardly restrains it.
    const ProjectiveParameters tolerances = {
        1, 1, 100.0 * width, 1, 1, 100.0 * height, perspectiveTolerance(width), perspectiveTolerance(height)};
    std::fill_n(fit.tolerances, imageCount - 1, tolerances);
    return NADREL_OK;
  }

  NAD_NODISCARD nad_Result clear(int32_t image) {
    NAD_TRY(checkImage(&fit, image));
    clearPairsOf(fit, image);
    return NADREL_OK;
  }

  /// Leaves the parameters and references where they are: they are seeded anew before every solve.
  NAD_NODISCARD nad_Result update(int32_t image) {
    NAD_TRY(checkImage(&fit, image));
    dropFromPairs(fit, image);
    // Image 0 has the second point of its pairs, and the image that takes its place had the first.
    for (int32_t other = 1; image == 0 && other < fit.imageCount; ++other) swapPointRoles(pairBlock(fit, 0, other));
    // Entry i belongs to image i + 1, as image 0 has no tolerances. Dropping image 0 or image 1
    // therefore moves the same entries, and the last entry keeps its value.
    for (int32_t moved = std::max(image, 1); moved < fit.imageCount - 1; ++moved) {
      fit.tolerances[moved - 1] = fit.tolerances[moved];
    }
    return NADREL_OK;
  }

  NAD_NODISCARD nad_Result addF32(int32_t imageA, int32_t xA, int32_t yA, int32_t imageB, int32_t xB, int32_t yB,
                                  int32_t weight) {
    return nad_MILsm8St_addF32(&fit, imageA, wrappingSub(xA, centreQ15.x), wrappingSub(yA, centreQ15.y), imageB,
                               wrappingSub(xB, centreQ15.x), wrappingSub(yB, centreQ15.y), weight);
  }

  NAD_NODISCARD nad_Result setInitialMvec(const MotionValue* motion, int32_t image) {
    nad_Mvec8Real centred = withOrigin(matrixOf(*motion), centre);
    NAD_TRY(nad_MvecDetectMulti2_Mvec8Real_normalize(&centred, &centred));
    return nad_MILsm8St_setInitialMvecReal(&fit, &centred, image);
  }

  NAD_NODISCARD nad_Result solve() { return nad_MILsm8St_solve(&fit); }
  NAD_NODISCARD nad_Result getFailureCode(int32_t* code) const { return reportFailure(fit, code); }

  NAD_NODISCARD nad_Result outputMvec(MotionValue* motion, int32_t image) const {
    nad_Mvec8Real matrix;
    NAD_TRY(nad_MILsm8St_outputMvecReal(&fit, &matrix, image));
    // Undoes the shift of setInitialMvec, hence the opposite sign.
    matrix = withOrigin(matrix, -centre);
    return nad_MvecDetectMulti2_Mvec_convertFrom8Real(motion, &matrix);
  }
};

}  // namespace

constinit const LayerModel kProjectiveModel = layerModelOf<nad_MvecDetectMulti2_Lsm8>(kObjectAllowance);

nad_Result nad_MvecDetectMulti2_Lsm8_setRestraint(void* model, const double tolerances[8], int32_t image) {
  if (!model) return NADREL_ERROR_PARAM;
  auto* fitter = static_cast<nad_MvecDetectMulti2_Lsm8*>(model);
  NAD_TRY(nad_MILsm8St_setRestraint(&fitter->fit, tolerances, image));
  // Marked only once the solver has accepted the tolerances, so a refused call leaves the image
  // open to the common ones.
  fitter->restrainedByCaller |= 1u << image;
  return NADREL_OK;
}

nad_Result restrainWhereUnset(void* model, const double tolerances[8]) {
  auto* fitter = static_cast<nad_MvecDetectMulti2_Lsm8*>(model);
  for (int32_t image = 1; image < fitter->fit.imageCount; ++image) {
    // With a mask of 4 only image 2 keeps its own tolerances.
    if ((fitter->restrainedByCaller >> image & 1) == 0)
      NAD_TRY(nad_MILsm8St_setRestraint(&fitter->fit, tolerances, image));
  }
  fitter->restrainedByCaller = 0;
  return NADREL_OK;
}

// The cap takes over below 1000 pixels: 500 gives 0.001 and 2000 gives 0.0005.
double perspectiveTolerance(int32_t extent) { return std::min(1.0 / extent, 0.001); }

}  // namespace nadrel
