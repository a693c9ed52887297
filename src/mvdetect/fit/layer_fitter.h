#pragma once

#include <cstdint>

#include "mvdetect/value/motion_value.h"
#include "runtime/heap/heap.h"

namespace nadrel {

/// The failure code of a layer fit that did not succeed, whatever the reason.
inline constexpr int32_t kLayerFitFailed = 4;

/// What the fitter of every model can do. `model` is the fitter itself; images are numbered from 0, the reference.
/// Points, directions and weights are Q15. An image index out of range gives NADREL_ERROR_PARAM.
struct nad_MvecDetectMulti2_Lsm_Ops {
  nad_Result (*construct)(void* model, nad_Heap2* heap);
  nad_Result (*destruct)(void* model);
  /// In pixels of the layer. Null unless the model is a rotation.
  nad_Result (*setFocalLength)(void* model, double focalLength);
  nad_Result (*init)(void* model, int32_t width, int32_t height, int32_t imageNum);
  /// Forgets every correspondence that involves `image`.
  nad_Result (*clear)(void* model, int32_t image);
  nad_Result (*addF32)(void* model, int32_t imageA, int32_t xA, int32_t yA, int32_t imageB, int32_t xB, int32_t yB,
                       int32_t weight);
  nad_Result (*add3DF32)(void* model, int32_t imageA, int32_t xA, int32_t yA, int32_t zA, int32_t imageB, int32_t xB,
                         int32_t yB, int32_t zB, int32_t weight);
  /// Where the iterating models start from.
  nad_Result (*setInitialMvec)(void* model, const MotionValue* motion, int32_t image);
  /// A system that cannot be solved shows only in the failure code.
  nad_Result (*solve)(void* model);
  /// 0 or kLayerFitFailed.
  nad_Result (*getFailureCode)(void* model, int32_t* code);
  /// The motion from image 0 to `image`, into a value of the fitter's model.
  nad_Result (*outputMvec)(void* model, MotionValue* motion, int32_t image);
  /// Removes `image`; those after it move down. Clear the last image before adding to it again.
  nad_Result (*update)(void* model, int32_t image);
};

/// Takes a point of one image to where the lens saw it: scaled, then shifted by Q15 pixels.
struct LensPosition {
  int32_t shiftX;
  int32_t shiftY;
  double scale;
};

/// Fits the motions of a window of images, at one pyramid layer, to weighted correspondences between any two of them.
/// Serves one thread at a time.
struct nad_MvecDetectMulti2_Lsm {
  nad_Heap2* heap;
  void* model;
  nad_MvecDetectMulti2_Lsm_Ops ops;
  int32_t dof;
  int32_t width;
  int32_t height;
  void* unprojectUser;
  LensUnprojectFunction unproject;
  LensPosition* lensPositions;  ///< Per image.
  int32_t lensCount;
};

/// Heap bytes that a fitter holds, and those that it borrows during a solve; 0xFFFFFFFF for an unknown model.
NAD_EXPORT uint32_t nad_MvecDetectMulti2_Lsm_getBufferSize(int32_t dof, int32_t imageNum);
NAD_EXPORT uint32_t nad_MvecDetectMulti2_Lsm_getBufferSizeTemporal(int32_t dof, int32_t imageNum);

/// Builds the fitter of the model `dof`. NADREL_ERROR_PARAM for an unknown one. Safe to destruct after a failure.
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_MvecDetectMulti2_Lsm(nad_MvecDetectMulti2_Lsm* fitter,
                                                                       nad_Heap2* heap, int32_t dof);

/// Frees the model and the lens positions.
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_MvecDetectMulti2_Lsm(nad_MvecDetectMulti2_Lsm* fitter);

/// Starts an empty window of `imageNum` images of that size. A repeated init keeps the lens positions.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Lsm_init(nad_MvecDetectMulti2_Lsm* fitter, int32_t width,
                                                                  int32_t height, int32_t imageNum);

/// With `unproject` set, matched pairs reach the model as directions.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Lsm_setLensFunctions(nad_MvecDetectMulti2_Lsm* fitter,
                                                                              void* user,
                                                                              LensUnprojectFunction unproject);

/// Keeps the shift and the mean scale of `position`, by which every point of `image` is moved before it is added.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Lsm_setLensPosition(nad_MvecDetectMulti2_Lsm* fitter,
                                                                             const nad_Mvec8Real* position,
                                                                             int32_t image);

/// Adds one correspondence (Q15 pixels and weight) through the images' lens positions and the lens.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Lsm_addMatchedPair(nad_MvecDetectMulti2_Lsm* fitter,
                                                                            int32_t imageA, int32_t xA, int32_t yA,
                                                                            int32_t imageB, int32_t xB, int32_t yB,
                                                                            int32_t weight);

/// Image `image`'s Q15 point through its lens position and the fitter's lens, for pairing it with several points.
LensRay placedRay(const nad_MvecDetectMulti2_Lsm& fitter, int32_t image, int32_t x, int32_t y);

/// addMatchedPair with image B's point as placedRay gave it for this fitter.
NAD_NODISCARD nad_Result addMatchedRay(nad_MvecDetectMulti2_Lsm& fitter, int32_t imageA, int32_t xA, int32_t yA,
                                       int32_t imageB, const LensRay& b, int32_t weight);

/// Starts the fit of `image` from `motion`, which takes image 0 to it and does not include the lens positions.
NAD_NODISCARD nad_Result seedFit(nad_MvecDetectMulti2_Lsm& fitter, const MotionValue& motion, int32_t image);

/// The fitted motion from image 0 to `image` with the lens positions taken out, into a value of the fitter's model.
NAD_NODISCARD nad_Result readFit(const nad_MvecDetectMulti2_Lsm& fitter, MotionValue& motion, int32_t image);

}  // namespace nadrel
