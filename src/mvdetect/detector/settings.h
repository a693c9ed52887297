#pragma once

#include <cstdint>

#include "mvdetect/feature/feature_list.h"
#include "mvdetect/value/motion_value.h"
#include "mvdetect/view_angle.h"

namespace nadrel {

/// Corrects a frame's reduced luma image in place. A failure aborts the step and becomes its result.
using DistortionCorrectionFunction = nad_Result (*)(void* user, nad_Image* image);

/// May change a point as matched into `slot`, at a layer of the given size, before it is fitted. A failure aborts the
/// step and becomes its result.
using FeaturePointManipulationFunction = nad_Result (*)(void* user, FeaturePoint* point, int32_t width, int32_t height,
                                                        int32_t slot);

/// The detector's settings. Its setters (detector.h) say what each one means.
struct nad_MvecDetectMulti2_Param {
  static constexpr int32_t kMaxHalfSearchSize = 8;
  static constexpr int32_t kMaxHalfBlockMatchSize = 3;
  static constexpr int32_t kMinCoarsestPixsNum = 256;

  int32_t dof;
  int32_t shrinkRatio;
  int32_t layerNum;  ///< Below 1 until the first init counts the layers.
  int32_t halfSearchSize;
  int32_t halfBlockMatchSize;
  int32_t featPntWindowSize;
  int32_t baseImageMatching;
  int32_t reliabilitySensitivity;  ///< Q15 pixels.
  uint64_t outlierThresh;          ///< Squared Q15 pixels.
  int32_t coarsestPixsNum;
  int32_t maxFeatPntsNum;
  int32_t referenceFrameUpdateInterval;
  int32_t coarsestMatching;
  int32_t coarsestMatching2;
  int32_t adaptiveFeatPnts;
  int32_t subpixelMatching;
  int32_t simpleSadMode;
  int32_t simpleShrink2;
  int32_t viewAngleType;
  double viewAngle;    ///< Radians.
  double focalLength;  ///< Pixels; 0 until it is set or derived from the view angle.
  nad_Rect featPntRect;
  void* distortionCorrectionUser;
  DistortionCorrectionFunction distortionCorrection;
  nad_MvecDetectMulti2_LensFunction lens;
  void* featPntManipulationUser;
  FeaturePointManipulationFunction featPntManipulation;

  /// Whether the coarsest layer serves a search of whole images instead of feature points.
  bool hasCoarseSearch() const { return coarsestMatching != 0 || coarsestMatching2 != 0; }
};

/// The settings of a newly constructed detector.
nad_MvecDetectMulti2_Param defaultDetectorSettings();

}  // namespace nadrel
