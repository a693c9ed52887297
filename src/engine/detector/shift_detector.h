#pragma once

#include <array>

#include "motion/mvec8_real.h"
#include "render/resample/renderer_switch.h"

namespace nadrel {

/// What the sub-pixel step of the shift detector corrects. Any other value leaves the prediction as it is.
enum ShiftRefinement : int32_t { kRefineShift = 2, kRefineShiftAndRoll = 3 };

/// Refines a predicted camera rotation by matching whole UINT8 images. Frames are matched against a key frame, not
/// against each other, so errors do not add up while the camera stays on the same view.
///
/// Use: construct, set the fields marked as settings, init; per frame process and getMvec8Real; destruct. Motions are
/// in pixels from the top left. Serves one thread at a time.
struct nad_RvShiftDetector {
  static constexpr int32_t kMaxLevels = 8;
  using Pyramid = std::array<nad_Image, kMaxLevels>;

  nad_Heap2* heap;
  nad_Pel* pool;
  int32_t width;
  int32_t height;
  nad_Rect activeRect;     ///< The part of the key frame that is matched.
  nad_Rect requestedRect;  ///< The same for the next key frame.
  int32_t levelCount;      ///< Setting, 3 by default.
  int32_t searchRadius;    ///< Setting, in pixels of each level; 1 by default, and beyond 4 it counts as 4.
  double marginShareX;     ///< Setting: the share of the width left out on each side; 0.2 by default.
  double marginShareY;
  int32_t passCount;       ///< Setting, 1 by default.
  int32_t refinement;      ///< Setting, a ShiftRefinement.
  int32_t renewalRequest;  ///< Setting: while it is not 0, as by default, every frame renews the key frame.
  double focalLength;
  nad_Mvec8Real keyToFrame;
  double meanAbsoluteDifference;  ///< Of the last sub-pixel step.
  double meanSquaredDifference;   ///< Of the last level searched.
  double renewalLimit;            ///< A greater mean squared difference renews the key frame.
  double passLimit;               ///< A greater one is no match at all.
  const nad_Image* frame;         ///< During process.
  nad_RendererX renderer;
  nad_Renderer2_Params grid;
  nad_Image previousFrame;
  Pyramid warped;  ///< The newest frame, warped onto the key frame.
  Pyramid key;
  nad_Mvec8Real motion;  ///< From the previous frame to the newest.
  int64_t frameCount;
  bool keyIsStale;  ///< After a frame that could not be measured.
};

/// One shift that the search tries.
struct ShiftCandidate {
  nad_Image keyWindow;
  nad_Image warpedWindow;
  uint64_t squaredDifference;
};

NAD_EXPORT uint32_t nad_RvShiftDetector_getBufferSize(int32_t width, int32_t height);
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_RvShiftDetector(nad_RvShiftDetector* detector, nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_RvShiftDetector(nad_RvShiftDetector* detector);
/// Call it before init.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvShiftDetector_setPel(nad_RvShiftDetector* detector, nad_Pel* pool);
/// Limits matching to `rect` from the next key frame on. Call it after init.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvShiftDetector_setFeatPntRect(nad_RvShiftDetector* detector,
                                                                       const nad_Rect* rect);
/// In pixels of the frames given.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvShiftDetector_setFocalLength(nad_RvShiftDetector* detector,
                                                                       double focalLength);
/// NADREL_ERROR_STATE for more than 8 levels. May be called again; after a failure, process answers NADREL_ERROR_STATE.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvShiftDetector_init(nad_RvShiftDetector* detector, int32_t width,
                                                             int32_t height);

/// Measures the motion from the previous frame to `frame`, which must be UINT8 and of the size given to init.
/// NADREL_ERROR_GENERAL for a picture without texture, NADREL_ERROR_PARAM when the search leaves the margins. Such a
/// frame still becomes the previous one, with the prediction as its motion, and the next frame renews the key frame.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvShiftDetector_process(nad_RvShiftDetector* detector, const nad_Image* frame,
                                                                const nad_Mvec8Real* prediction);
/// The motion that process measured; the identity for the first frame.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvShiftDetector_getMvec8Real(const nad_RvShiftDetector* detector,
                                                                     nad_Mvec8Real* motion);

/// The sub-pixel step: the shift (x, y) and the `roll` in radians that take `key` to `warped`, given the whole shift
/// (dx, dy). A correction beyond 2 pixels is dropped. NADREL_ERROR_GENERAL, without outputs, when there is no texture.
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvShiftDetector_prepareSubImages(nad_RvShiftDetector* detector,
                                                                         const nad_Image* key, const nad_Image* warped,
                                                                         int32_t dx, int32_t dy, double* x, double* y,
                                                                         double* roll);

/// The tasks of process: warping the frame, building the warped and the key pyramid, and scoring one candidate.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvShiftDetector_warpItem(nad_RvShiftDetector* detector);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvShiftDetector_shrinkItemA(nad_RvShiftDetector* detector);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvShiftDetector_shrinkItemB(nad_RvShiftDetector* detector);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvShiftDetector_ssdItem(ShiftCandidate* candidate);
///@}

/// The same four as worker entries for a nad_PelTaskDescriptor of one call. `task` is the item's argument.
///@{
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvShiftDetector_warpWorker(const nad_PelWorkItem* item, void* task,
                                                                   int32_t* next, int32_t end, uint32_t mask,
                                                                   int32_t* pinned);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvShiftDetector_shrinkWorkerA(const nad_PelWorkItem* item, void* task,
                                                                      int32_t* next, int32_t end, uint32_t mask,
                                                                      int32_t* pinned);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvShiftDetector_shrinkWorkerB(const nad_PelWorkItem* item, void* task,
                                                                      int32_t* next, int32_t end, uint32_t mask,
                                                                      int32_t* pinned);
NAD_EXPORT NAD_NODISCARD nad_Result nad_RvShiftDetector_ssdWorker(const nad_PelWorkItem* item, void* task,
                                                                  int32_t* next, int32_t end, uint32_t mask,
                                                                  int32_t* pinned);
///@}

}  // namespace nadrel
