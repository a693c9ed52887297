#pragma once

#include <cstdint>

#include "mvdetect/detector/image_slot.h"
#include "mvdetect/detector/settings.h"
#include "mvdetect/fit/layer_fitter.h"
#include "mvdetect/fit/projective_fitter.h"
#include "mvdetect/match/coarsest_matcher.h"

namespace nadrel {

/// Measures the motion between frames from their luma.
///
/// It keeps the pyramids of a window of frames. Each step matches the newest frame's feature points into every older
/// one, from the coarsest layer to the finest, and at each layer fits one motion model over the whole window.
///
/// Use: construct, setPel, the setters, init; per frame any seeds, addImage, then the queries; destruct. Serves one
/// thread at a time and must not be moved once initialised. Motions are in pixels of the frames given, from their top
/// left, and map a point of the earlier frame to the later one. A null argument gives NADREL_ERROR_PARAM; seeds, steps
/// and queries give NADREL_ERROR_STATE before init.
struct nad_MvecDetectMulti2 {
  static constexpr int32_t kMaxImages = 16;

  nad_Heap2* heap;
  int32_t width;
  int32_t height;
  int32_t imageNum;
  nad_MvecDetectMulti2_Lsm* fitters;  ///< Per layer. Null unless init has succeeded.
  ImageSlot* slots;                   ///< The oldest frame first.
  BlockTemplateList* templates;       ///< Per layer, of the newest frame.
  CoarsestMatcher coarsestMatcher;
  nad_MvecDetectMulti2_Param settings;
  int32_t allocatedLayers;
  int32_t topLayer;          ///< The coarsest layer that the last step matched.
  MotionValue identity;      ///< Carries the model and the lens that init chose to every other motion.
  MotionValue* slotMotions;  ///< Per slot, from the newest frame into it; at layer 0 between steps.
  /// Per layer and slot, from the slot into slot 0; after the slots, that of the newest frame of the step before.
  MotionValue** backProjections;
  MotionValue* coarseMotions;      ///< The slot motions after the last step's coarse stage.
  MotionValue previousCumulative;  ///< Without a base image: from the first frame to slot 0's, at layer 0.
  MotionValue cumulative;          ///< The same to slot 1's.
  bool isPredicted;                ///< Whether a prediction since the last step moved the slot motions.
  bool replacedNewest;             ///< Whether the last step's frame took the place of the one before it.
  nad_Mvec8Real lensPosition;      ///< Of the next frame, inverted.
  nad_Pel* pel;
  int32_t reliability;
  int32_t* layerReliabilities;
  int32_t outlierRatio;  ///< Share of the matches that the last step rejected, Q15.
  uint32_t failureBits;
  uint32_t unfittedLayers;  ///< A bit for each layer that had no points in the last step: its motions are predictions.
  int32_t outputLayer;
  int64_t frameCount;
  int32_t referenceCountdown;  ///< Steps until the window slides.
  int32_t newestSlot;
  nad_FeatPntList previousFeatures;  ///< Layer 0's points of the last step, with the weights it left them.
};

/// NADREL_ERROR_PARAM for a null detector, NADREL_ERROR_STATE for one that is not initialised.
NAD_NODISCARD nad_Result requireInitialised(const nad_MvecDetectMulti2* detector);

/// Sets the slot motions, the back-projections and the cumulative motions to the identity.
void forgetMotions(nad_MvecDetectMulti2& detector);

/// The last step's motion from slot 0 to slot `image` at `layer`, with the lens positions taken out: the fit, or
/// where no point was found, the prediction.
NAD_NODISCARD nad_Result layerMotion(const nad_MvecDetectMulti2& detector, int32_t layer, int32_t image,
                                     MotionValue& motion);

// Life.

/// Heap bytes that suffice for any settings; 0xFFFFFFFF for impossible ones. A ratio or a point count below 1 stands
/// for the default.
NAD_EXPORT uint32_t nad_MvecDetectMulti2_getBufferSize(int32_t width, int32_t height, int32_t imageNum,
                                                       int32_t shrinkRatio, int32_t maxFeatPntsNum);

/// As nad_MvecDetectMulti2_Shrink_getRecommendedShrinkRatio.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_getRecommendedShrinkRatio(int32_t* ratio, int32_t wanted);

/// Makes a detector with the default settings.
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_MvecDetectMulti2(nad_MvecDetectMulti2* detector, nad_Heap2* heap);

/// Frees everything.
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_MvecDetectMulti2(nad_MvecDetectMulti2* detector);

/// Frees what init built; the settings stay.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_destroyParts(nad_MvecDetectMulti2* detector);

/// Starts an empty window of `imageNum` frames of that size. NADREL_ERROR_PARAM for fewer than 2 frames, an unknown
/// model or an impossible ratio; NADREL_ERROR_UNSUPPORTED for more than 16 frames. May be repeated, which keeps the
/// number of layers of the first time.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_init(nad_MvecDetectMulti2* detector, int32_t width,
                                                              int32_t height, int32_t imageNum);

// Settings that take effect at init.

/// The pool of all parallel stages; null, the default, runs them on the caller's thread. Results do not depend on it.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_setPel(nad_MvecDetectMulti2* detector, nad_Pel* pel);

/// The motion model, a nad_MvecDetectMulti2_Dof. Projective by default.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_setDof(nad_MvecDetectMulti2* detector, int32_t dof);

/// By how much frames are reduced into layer 0: 1 (the default) to 35.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_setShrinkRatio(nad_MvecDetectMulti2* detector, int32_t ratio);

/// How far from its prediction a point is looked for at each layer: 0 to 8 pixels, 3 by default.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_setHalfSearchSize(nad_MvecDetectMulti2* detector,
                                                                           int32_t size);

/// 2 for blocks of 5 x 5 pixels, 3 (the default) for 7 x 7.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_setHalfBlockMatchSize(nad_MvecDetectMulti2* detector,
                                                                               int32_t size);

/// The fewest pixels that a layer may have: at least 256, 600 by default.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_setCoarsestPixsNum(nad_MvecDetectMulti2* detector,
                                                                            int32_t pixels);

/// Set (the default), slot 0 keeps the first frame for good; else the whole window slides and motions are chained.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_setBaseImageMatchingActivated(nad_MvecDetectMulti2* detector,
                                                                                       int32_t activated);

/// Every how many steps the window slides; 1 by default, and always without base-image matching.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_setReferenceFrameUpdateInterval(nad_MvecDetectMulti2* detector,
                                                                                         int32_t steps);

/// The lens through which points are mapped, at every layer. Either function may be null.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_setLensFunctions(nad_MvecDetectMulti2* detector,
                                                                          void* unprojectUser,
                                                                          LensUnprojectFunction unproject,
                                                                          void* projectUser,
                                                                          LensProjectFunction project);

// Settings that take effect at the next step.

/// The most points per layer, 256 by default. Raising it after init finds no more than init made room for.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_setMaxFeatPntsNum(nad_MvecDetectMulti2* detector,
                                                                           int32_t count);

/// Side of the window of the corner response: 3, or 4 by default.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_setFeatPntWindowSize(nad_MvecDetectMulti2* detector,
                                                                              int32_t size);

/// Where in the frame points are taken. An empty rectangle, the default, is the whole frame.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_setFeatPntRect(nad_MvecDetectMulti2* detector,
                                                                        const nad_Rect* rect);

/// A point loses a quarter of its weight for each `pixels` by which its matches disagree; 0.6 by default.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_setReliabilitySensitivity(nad_MvecDetectMulti2* detector,
                                                                                   double pixels);

/// A match further than `pixels` from the first fit is left out of the second; 3 by default.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_setOutlierThresh(nad_MvecDetectMulti2* detector,
                                                                          double pixels);

/// Corrects each slot's prediction by an exhaustive shift search on the coarsest layer. Off by default; set before
/// init, it adds a layer for that.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_setCoarsestMatchingActivated(nad_MvecDetectMulti2* detector,
                                                                                      int32_t activated);

/// Replaces the prediction between the two newest frames by nad_MvecDetectMulti2_CoarsestMatcher's translation. Off by
/// default; set before init, it adds a layer for that.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_setCoarsestMatching2Activated(nad_MvecDetectMulti2* detector,
                                                                                       int32_t activated);

/// Subdivides cells while points are scarce. Off by default.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_setAdaptiveFeatPntsActivated(nad_MvecDetectMulti2* detector,
                                                                                      int32_t activated);

/// Refines matches below a pixel. On by default.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_setSubpixelMatchingActivated(nad_MvecDetectMulti2* detector,
                                                                                      int32_t activated);

/// Compares blocks without removing their difference in brightness. Off by default.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_setSimpleSadModeActivated(nad_MvecDetectMulti2* detector,
                                                                                   int32_t activated);

/// Builds the pyramid with the 2 x 2 filter instead of the six-tap one. Off by default.
NAD_EXPORT NAD_NODISCARD nad_Result
nad_MvecDetectMulti2_setSimpleShrink2ForMvecDetectModeActivated(nad_MvecDetectMulti2* detector, int32_t activated);

/// The view angle across a ViewAngleType, from which the rotation models get their focal length; 60 degrees across the
/// width by default. Before init it is measured on layer 0, afterwards on the unreduced frame.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_setViewAngle(nad_MvecDetectMulti2* detector, int32_t type,
                                                                      double degrees);

/// The focal length in pixels of layer 0, in place of the view angle.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_setFocalLength(nad_MvecDetectMulti2* detector,
                                                                        double focalLength);

/// Runs on every frame after its reduction; in the first step, on several of the pool's threads at once. Not null.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_setDistortionCorrectionFunction(
    nad_MvecDetectMulti2* detector, void* user, DistortionCorrectionFunction function);

/// Runs on every match before each layer's first fit. May be null.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_setFeatPntManipulationFunction(
    nad_MvecDetectMulti2* detector, void* user, FeaturePointManipulationFunction function);

/// Both do nothing.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_setTimer();
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_drawFeatPntsInfo();

// The step. A `record` is of the model's own form (see nad_MvecDetectMulti2_Dof); a null seed is the identity.

/// Predict the motion from the base frame to the next one. NADREL_ERROR_STATE without base-image matching.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_setInitialMvec(nad_MvecDetectMulti2* detector,
                                                                        const void* record);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_setInitialMvec8Real(nad_MvecDetectMulti2* detector,
                                                                             const nad_Mvec8Real* matrix);

/// Predict the motion from the newest frame to the next one.
NAD_EXPORT NAD_NODISCARD nad_Result
nad_MvecDetectMulti2_setInitialMvecBetweenAdjacentFrames(nad_MvecDetectMulti2* detector, const void* record);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_setInitialMvec8RealBetweenAdjacentFrames(
    nad_MvecDetectMulti2* detector, const nad_Mvec8Real* matrix);

/// The zoom and shift that take the lens's image to the next frame, and to that one only. NADREL_ERROR_GENERAL, and the
/// identity, for a singular matrix.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_setLensPosition(nad_MvecDetectMulti2* detector,
                                                                         const nad_Mvec8Real* position);

/// The model object of a layer's fitter, valid until the next init, and the number of layers. For the projective model
/// it is what nad_MvecDetectMulti2_Lsm8_setRestraint takes.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_getLayerFitter(nad_MvecDetectMulti2* detector, int32_t layer,
                                                                        void** model, int32_t* layerCount);

/// Measures one frame. NADREL_ERROR_UNSUPPORTED unless its luma has 8 bits and NADREL_ERROR_PARAM unless it has the
/// size given to init; both change nothing. After any other failure the step's results are not to be used.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_addImage(nad_MvecDetectMulti2* detector,
                                                                  const nad_Image* image);

// Results of the last step. `age` counts frames back from the newest, which is 0.

/// 0 to 255: the weight of the accepted matches per point asked for. 256 when the frame had no points at all.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_getReliability(const nad_MvecDetectMulti2* detector,
                                                                        int32_t* reliability);

/// A set of nad_MvecDetectMulti2_FailureBits.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_getFailureCode(const nad_MvecDetectMulti2* detector,
                                                                        uint32_t* bits);

/// How many layers, from layer 0 up, were matched.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_getNumberOfLayers(const nad_MvecDetectMulti2* detector,
                                                                           int32_t* count);

/// The reliability of one matched layer; 0 for a layer without points.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_getReliabilityOfLayer(const nad_MvecDetectMulti2* detector,
                                                                               int32_t* reliability, int32_t layer);

/// Chooses the layer whose fit the outputs give. Every step resets it to 0. The layer of the coarse search has no fit:
/// there only the motion between the two newest frames is known, and the other outputs give NADREL_ERROR_UNSUPPORTED.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_setOutputLayer(nad_MvecDetectMulti2* detector, int32_t layer);

/// The motion from the first frame to the newest.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_outputMvec(const nad_MvecDetectMulti2* detector, void* record);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_outputMvec8Real(const nad_MvecDetectMulti2* detector,
                                                                         nad_Mvec8Real* matrix);

/// The motion from the first frame to the one of `age`, which is below imageNum.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_outputPreviousMvec(const nad_MvecDetectMulti2* detector,
                                                                            void* record, int32_t age);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_outputPreviousMvec8Real(const nad_MvecDetectMulti2* detector,
                                                                                 nad_Mvec8Real* matrix, int32_t age);

/// The motion from the previous frame to the newest.
NAD_EXPORT NAD_NODISCARD nad_Result
nad_MvecDetectMulti2_outputMvecBetweenAdjacentFrames(const nad_MvecDetectMulti2* detector, void* record);
NAD_EXPORT NAD_NODISCARD nad_Result
nad_MvecDetectMulti2_outputMvec8RealBetweenAdjacentFrames(const nad_MvecDetectMulti2* detector, nad_Mvec8Real* matrix);

/// The motion from the frame of `age` + 1, which is below imageNum, to the one of `age`.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_outputPreviousMvecBetweenAdjacentFrames(
    const nad_MvecDetectMulti2* detector, void* record, int32_t age);
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_outputPreviousMvec8RealBetweenAdjacentFrames(
    const nad_MvecDetectMulti2* detector, nad_Mvec8Real* matrix, int32_t age);

/// Layer 0 of the frame of `age`. The detector owns it and reuses it when the frame leaves the window.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_getShrunkImagePointer(const nad_MvecDetectMulti2* detector,
                                                                               const nad_Image** image, int32_t age);

}  // namespace nadrel
