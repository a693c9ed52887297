/*
 * Holds the detector's default settings and the setters that change them one by one. The setters
 * write through `store`, which refuses a null detector or a failed check before it touches the
 * field. Lengths given in pixels become Q15 or squared Q15 on the way in, and switches are reduced
 * to 0 or 1. Setters that take a callback also keep the user pointer that belongs to it.
 */
#include "mvdetect/detector/settings.h"

#include "mvdetect/detector/detector.h"
#include "runtime/math/fixed_point.h"

namespace nadrel {
namespace {

using Detector = nad_MvecDetectMulti2;
using Settings = nad_MvecDetectMulti2_Param;

// Squares the length, so the sign is lost. 3 pixels are 98304 in Q15 and 9663676416 squared, which
// no longer fits 32 bits; a product beyond 64 bits is held at the greatest value.
constexpr uint64_t toSquaredQ15(double pixels) {
  return saturatingCast<uint64_t>((pixels * kQ15One) * (pixels * kQ15One));
}

// `type_identity_t` keeps `value` out of the deduction, so `Field` comes from the member pointer
// alone. That lets a bool go into an int32_t field and a braced list into a struct.
template <typename Field>
NAD_NODISCARD nad_Result store(Detector* detector, Field Settings::*field, std::type_identity_t<Field> value,
                               bool isAccepted = true) {
  // Checked before the write, so a refused call leaves the old value in place.
  if (!detector || !isAccepted) return NADREL_ERROR_PARAM;
  detector->settings.*field = value;
  return NADREL_OK;
}

}  // namespace

// Members not named here start as zero or null: both coarse searches are off, no callback is set
// and the focal length is still to be derived. The sensitivity of 0.6 pixels is truncated from
// 19660.8 to 19660.
Settings defaultDetectorSettings() {
  return {.dof = kDofProjective,
          .shrinkRatio = 1,
          .layerNum = -1,
          .halfSearchSize = 3,
          .halfBlockMatchSize = 3,
          .featPntWindowSize = 4,
          .baseImageMatching = 1,
          .reliabilitySensitivity = truncateToQ15(0.6),
          .outlierThresh = toSquaredQ15(3),
          .coarsestPixsNum = 600,
          .maxFeatPntsNum = 256,
          .referenceFrameUpdateInterval = 1,
          .subpixelMatching = 1,
          .viewAngleType = kViewAngleWidth,
          .viewAngle = kPi / 3};
}

nad_Result nad_MvecDetectMulti2_setDof(Detector* detector, int32_t dof) { return store(detector, &Settings::dof, dof); }

nad_Result nad_MvecDetectMulti2_setShrinkRatio(Detector* detector, int32_t ratio) {
  return store(detector, &Settings::shrinkRatio, ratio);
}

// Accepts 0 to 8, both included.
nad_Result nad_MvecDetectMulti2_setHalfSearchSize(Detector* detector, int32_t size) {
  return store(detector, &Settings::halfSearchSize, size, size >= 0 && size <= Settings::kMaxHalfSearchSize);
}

// A half size of 2 means blocks of 5 by 5 pixels, 3 means 7 by 7.
nad_Result nad_MvecDetectMulti2_setHalfBlockMatchSize(Detector* detector, int32_t size) {
  return store(detector, &Settings::halfBlockMatchSize, size, size == 2 || size == 3);
}

nad_Result nad_MvecDetectMulti2_setFeatPntWindowSize(Detector* detector, int32_t size) {
  return store(detector, &Settings::featPntWindowSize, size, size == 3 || size == 4);
}

nad_Result nad_MvecDetectMulti2_setReliabilitySensitivity(Detector* detector, double pixels) {
  return store(detector, &Settings::reliabilitySensitivity, truncateToQ15(pixels));
}

nad_Result nad_MvecDetectMulti2_setOutlierThresh(Detector* detector, double pixels) {
  return store(detector, &Settings::outlierThresh, toSquaredQ15(pixels));
}

// 256 is the least value accepted.
nad_Result nad_MvecDetectMulti2_setCoarsestPixsNum(Detector* detector, int32_t pixels) {
  return store(detector, &Settings::coarsestPixsNum, pixels, pixels >= Settings::kMinCoarsestPixsNum);
}

nad_Result nad_MvecDetectMulti2_setMaxFeatPntsNum(Detector* detector, int32_t count) {
  return store(detector, &Settings::maxFeatPntsNum, count);
}

nad_Result nad_MvecDetectMulti2_setReferenceFrameUpdateInterval(Detector* detector, int32_t steps) {
  return store(detector, &Settings::referenceFrameUpdateInterval, steps);
}

// Any nonzero argument is stored as 1, as in the other switches below.
nad_Result nad_MvecDetectMulti2_setBaseImageMatchingActivated(Detector* detector, int32_t activated) {
  return store(detector, &Settings::baseImageMatching, activated != 0);
}

nad_Result nad_MvecDetectMulti2_setCoarsestMatchingActivated(Detector* detector, int32_t activated) {
  return store(detector, &Settings::coarsestMatching, activated != 0);
}

nad_Result nad_MvecDetectMulti2_setCoarsestMatching2Activated(Detector* detector, int32_t activated) {
  return store(detector, &Settings::coarsestMatching2, activated != 0);
}

nad_Result nad_MvecDetectMulti2_setAdaptiveFeatPntsActivated(Detector* detector, int32_t activated) {
  return store(detector, &Settings::adaptiveFeatPnts, activated != 0);
}

nad_Result nad_MvecDetectMulti2_setSubpixelMatchingActivated(Detector* detector, int32_t activated) {
  return store(detector, &Settings::subpixelMatching, activated != 0);
}

nad_Result nad_MvecDetectMulti2_setSimpleSadModeActivated(Detector* detector, int32_t activated) {
  return store(detector, &Settings::simpleSadMode, activated != 0);
}

nad_Result nad_MvecDetectMulti2_setSimpleShrink2ForMvecDetectModeActivated(Detector* detector, int32_t activated) {
  return store(detector, &Settings::simpleShrink2, activated != 0);
}

// The null test must come before the dereference. The rectangle is copied, so the caller need not
// keep its own.
nad_Result nad_MvecDetectMulti2_setFeatPntRect(Detector* detector, const nad_Rect* rect) {
  return rect ? store(detector, &Settings::featPntRect, *rect) : NADREL_ERROR_PARAM;
}

// A null function is refused, so this setter cannot take a correction away again. The function is
// stored first, and a refusal leaves the earlier function and user pointer paired.
nad_Result nad_MvecDetectMulti2_setDistortionCorrectionFunction(Detector* detector, void* user,
                                                                DistortionCorrectionFunction function) {
  NAD_TRY(store(detector, &Settings::distortionCorrection, function, function != nullptr));
  return store(detector, &Settings::distortionCorrectionUser, user);
}

// Unlike the distortion correction, a null function is accepted and puts the field back to its
// default.
nad_Result nad_MvecDetectMulti2_setFeatPntManipulationFunction(Detector* detector, void* user,
                                                               FeaturePointManipulationFunction function) {
  NAD_TRY(store(detector, &Settings::featPntManipulation, function));
  return store(detector, &Settings::featPntManipulationUser, user);
}

// The four values are stored as one struct, so a refused call cannot leave a function with
// another's user pointer. Null functions are stored as given.
nad_Result nad_MvecDetectMulti2_setLensFunctions(Detector* detector, void* unprojectUser,
                                                 LensUnprojectFunction unproject, void* projectUser,
                                                 LensProjectFunction project) {
  return store(detector, &Settings::lens, {unprojectUser, unproject, projectUser, project});
}

}  // namespace nadrel
