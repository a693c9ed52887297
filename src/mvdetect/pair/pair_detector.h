#pragma once

#include <cstdint>

#include "mvdetect/feature/feature_list.h"
#include "mvdetect/pair/pair_model.h"

namespace nadrel {

/// The three pyramids of the single-pair detector.
enum PairImageSet : int32_t { kCurrentImages = 0, kBaseImages = 1, kPriorImages = 2 };

/// Measures the motion from a fixed base image to each new one, by block matching from the coarsest level of their
/// pyramids to the finest, in integers. Serves one thread at a time.
///
/// Use: construct; write any of the settings; setInputImageParam; setResoParam; begin. Per frame, initialise
/// currentImages[0] as UINT8 of the working size, fill it with the frame's `crop` reduced by the ratio, and call
/// detectMvec; setBaseImage then makes that frame the base. end releases everything.
///
/// A `void*` motion is of the model's form (see PairDof), in pixels of the input.
struct nad_MvecDetect {
  static constexpr int32_t kMaxLevels = 16;

  // The settings.
  int32_t window;     ///< Of the corner response; only 4 is accepted.
  int32_t blockSize;  ///< 4, 5, 7 or 15.
  int32_t dof;        ///< A PairDof, read by begin.
  int32_t minPoints;  ///< A level is solved only from more points than this.
  int32_t normalise;  ///< Whether level 0 has its contrast normalised, in place.
  int32_t adaptive;   ///< As for nad_calcFeatPntList.
  int32_t gain;       ///< Q15; of the points' strengths, if above 1, and of calcDiff.
  int32_t minRatio;   ///< The least reduction from the input to the working size.

  int32_t reducedWidth;  ///< The working size.
  int32_t reducedHeight;
  nad_Rect crop;  ///< The pixels of the input that a working image stands for.
  int32_t levels;
  int32_t pointCounts[kMaxLevels];   ///< A level without points is searched as a whole.
  int32_t searchRanges[kMaxLevels];  ///< Pixels of the level.
  int32_t spreadThreshold;           ///< A setting: with less spread than this, only a translation is looked for.
  nad_Mvec6F32 affineResult;         ///< A copy of `result`, if that is of this form.
  void* result;                      ///< From the base to the current image.
  void* running;                     ///< The same in pixels of the level at work; level 0 after a detection.
  nad_Image* baseImages;             ///< Each of these five has an entry per level.
  nad_FeatPntList* baseLists;
  nad_Image* priorImages;
  nad_FeatPntList* priorLists;
  nad_Image* currentImages;  ///< Not null between begin and end.
  int32_t spread;            ///< How widely the base's finest points are scattered, weighted by their strength.
  const PairModel* model;
  AnyPairFitter fitter;
  nad_Heap2* heap;
  int32_t allocatedLevels;  ///< `levels` at begin.

  /// Whether begin has been called, and the levels have not changed since.
  bool isBegun() const { return currentImages && levels == allocatedLevels; }
};

/// The spread without a base, and what the measures answer when they have nothing to measure.
inline constexpr int32_t kUnknownSpread = 65535;

/// Makes a detector with the default settings.
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_MvecDetect(nad_MvecDetect* detector, nad_Heap2* heap);

/// Chooses the working size, whose longer side is at most `target`, and the centred crop of an input of the given size.
/// Returns the ratio between the two; 0, and no change, for a `target` below 1.
NAD_EXPORT int32_t nad_MvecDetect_setInputImageParam(nad_MvecDetect* detector, int32_t target, int32_t width,
                                                     int32_t height);

/// Adds levels until the shorter side is at most `minSize`. Level 0 gets `points`, each next one half as many but at
/// least `minPoints`, all searched within `range`. The coarsest gets none, and a range of `coarsePercent` of its size.
/// Returns 0, or -1 without a working size.
NAD_EXPORT int32_t nad_MvecDetect_setResoParam(nad_MvecDetect* detector, int32_t minSize, int32_t points,
                                               int32_t minPoints, int32_t range, int32_t coarsePercent);

/// Builds the motions, the empty images and the lists. NADREL_ERROR_STATE when already begun or not sized;
/// NADREL_ERROR_MALLOC for an unknown model too.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetect_begin(nad_MvecDetect* detector);

/// Frees all that begin and the detections built; begin may follow.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetect_end(nad_MvecDetect* detector);

/// Builds the pyramid of a PairImageSet from its level 0.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetect_createMultiResoImages(nad_MvecDetect* detector, int32_t set);

/// Selects the points of the base or the prior pyramid and, for the base, measures their spread.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetect_createFeatPntList(nad_MvecDetect* detector, int32_t set);

/// Makes the current pyramid, which must have been built, the base. NADREL_ERROR_STATE without one.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetect_setBaseImage(nad_MvecDetect* detector);

/// Measures the current image against the base; the first image after begin becomes the base, with no motion.
/// `previousMotion`, from the base to the previous frame, seeds the search. With `priorMotion`, from priorImages[0] to
/// the base, that image's points are matched too. Either may be null. NADREL_ERROR_STATE without a current image.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetect_detectMvec(nad_MvecDetect* detector, const void* previousMotion,
                                                              const void* priorMotion);

/// One level of detectMvec: takes the running motion down to `level` and refines it there.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetect_detectMvecAtEachResolution(nad_MvecDetect* detector, int32_t level,
                                                                              const void* previousMotion,
                                                                              const void* priorMotion);

/// The last step of detectMvec: takes the running motion of level 0 to pixels of the input, into the result.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetect_outputMvec(nad_MvecDetect* detector);

}  // namespace nadrel
