/*
 * Fills in a detector's matching settings, three from the caller and the rest fixed. They go
 * through the detector's own setters one at a time, so the setters' checks apply, and the first
 * refusal ends the sequence.
 */
#include "mvdetect/detector/matching_profile.h"

namespace nadrel {
namespace {

constexpr int32_t kFeaturePoints = 128;
constexpr int32_t kHalfSearchSize = 2;
constexpr int32_t kHalfBlockSize = 2;
constexpr int32_t kCoarsestPixels = 600;

}  // namespace

// A null detector is refused by the first setter. After a later refusal the settings stored before
// it keep their new values.
nad_Result setAdjacentFrameProfile(nad_MvecDetectMulti2* detector, const AdjacentFrameMatching& choice) {
  NAD_TRY(nad_MvecDetectMulti2_setMaxFeatPntsNum(detector, kFeaturePoints));
  NAD_TRY(nad_MvecDetectMulti2_setReliabilitySensitivity(detector, choice.reliabilitySensitivity));
  NAD_TRY(nad_MvecDetectMulti2_setHalfSearchSize(detector, kHalfSearchSize));
  NAD_TRY(nad_MvecDetectMulti2_setHalfBlockMatchSize(detector, kHalfBlockSize));
  // Accepts 3 or 4; another size stops the profile here, with the rest not yet applied.
  NAD_TRY(nad_MvecDetectMulti2_setFeatPntWindowSize(detector, choice.featureWindow));
  NAD_TRY(nad_MvecDetectMulti2_setBaseImageMatchingActivated(detector, 0));
  NAD_TRY(nad_MvecDetectMulti2_setCoarsestMatchingActivated(detector, 0));
  NAD_TRY(nad_MvecDetectMulti2_setShrinkRatio(detector, 1));
  NAD_TRY(nad_MvecDetectMulti2_setCoarsestPixsNum(detector, kCoarsestPixels));
  NAD_TRY(nad_MvecDetectMulti2_setSubpixelMatchingActivated(detector, 1));
  NAD_TRY(nad_MvecDetectMulti2_setSimpleSadModeActivated(detector, choice.simpleSad ? 1 : 0));
  NAD_TRY(nad_MvecDetectMulti2_setSimpleShrink2ForMvecDetectModeActivated(detector, 1));
  return nad_MvecDetectMulti2_setAdaptiveFeatPntsActivated(detector, 0);
}

}  // namespace nadrel
