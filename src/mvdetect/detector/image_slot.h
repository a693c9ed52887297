#pragma once

#include <cstdint>

#include "mvdetect/match/block_matcher.h"
#include "mvdetect/reduce/reducer.h"

namespace nadrel {

/// What can go wrong in a step without failing it.
enum nad_MvecDetectMulti2_FailureBits : uint32_t {
  kFailureCoarseSearch = 1,    ///< A slot's coarse search found no usable shift.
  kFailureLowReliability = 2,  ///< The reliability is below 5.
  kFailureFit = 4,             ///< The fit of a layer failed, or moved a frame further than its search could reach.
};

/// One frame of the detector's window: its luma pyramid, and per layer the newest frame's feature points as matched
/// into it. Serves one thread at a time; different slots may work at once.
struct nad_MvecDetectMulti2_Individual {
  nad_Heap2* heap;
  BlockMatcher matcher;
  nad_MvecDetectMulti2_Shrink reducer;
  const nad_MvecDetectMulti2_Param* settings;
  int32_t width;  ///< Of the frames, before any reduction.
  int32_t height;
  int32_t layerCount;
  nad_Rect featureRect;  ///< Pixels of layer 0.
  nad_Mvec8Real lensMatrix;
  nad_Image* layers;  ///< UINT8, the finest first.
  nad_FeatPntList* featureLists;
  int32_t coarseRadiusFactor;  ///< The coarse search's radius over the layer's shorter side, Q15.
  int32_t coarseLimit;         ///< The mean difference, Q15, from which the coarse search's best shift is unusable.
  uint32_t failureBits;
  nad_Pel* pel;  ///< Set before init; null runs on the caller's thread.

  nad_Image& coarsestLayer() const { return layers[layerCount - 1]; }
};

using ImageSlot = nad_MvecDetectMulti2_Individual;

/// NADREL_ERROR_PARAM for a null slot, NADREL_ERROR_STATE for one that is not initialised.
NAD_NODISCARD nad_Result requireInitialised(const ImageSlot* slot);

/// Heap bytes that a slot for frames the size of `rect` holds; 0xFFFFFFFF for an impossible ratio.
NAD_EXPORT uint32_t nad_MvecDetectMulti2_Individual_getBufferSize(const nad_Rect* rect, int32_t shrinkRatio,
                                                                  int32_t layers, int32_t halfSearchSize,
                                                                  int32_t halfBlockMatchSize, int32_t maxFeatPntsNum);

/// Heap bytes that processCurImage borrows; 0xFFFFFFFF for an impossible ratio.
NAD_EXPORT uint32_t nad_MvecDetectMulti2_Individual_getBufferSizeTemporal(const nad_Rect* rect, int32_t shrinkRatio,
                                                                          int32_t maxFeatPntsNum);

/// Make a slot without images, and free everything that it holds.
NAD_EXPORT NAD_NODISCARD nad_Result nad_construct_MvecDetectMulti2_Individual(ImageSlot* slot, nad_Heap2* heap);
NAD_EXPORT NAD_NODISCARD nad_Result nad_destruct_MvecDetectMulti2_Individual(ImageSlot* slot);

/// Frees the layers, the lists and the matcher's buffers; init may follow.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Individual_memClear(ImageSlot* slot);

/// Allocates for frames of that size. `settings` has its layerNum and must outlive the slot. May be repeated.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Individual_init(ImageSlot* slot, int32_t width, int32_t height,
                                                                         const nad_MvecDetectMulti2_Param* settings);

/// Builds the whole pyramid of `image`, without feature points.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Individual_setBaseImage(ImageSlot* slot,
                                                                                 const nad_Image* image);

/// Reduces `image` into layer 0 and corrects its distortion.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Individual_setCurImage(ImageSlot* slot,
                                                                                const nad_Image* image);

/// From layer 0 builds the other layers, their feature points (Q15) and, into one list per layer, their templates.
/// Works on the pool and returns when all is done.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Individual_processCurImage(ImageSlot* slot,
                                                                                    BlockTemplateList* templates);

/// Takes `motion`, from the newest frame into this slot's, from layer 0 to the coarsest layer and, with
/// coarsestMatching, corrects it by the best shift there. `startLayer` receives the first layer to match.
/// The search sees the coarsest layer only; prepareMatching also checks its best shift on the next finer layer.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Individual_prepareFeatPntMatching(
    ImageSlot* slot, const nad_Image* newestCoarsest, MotionValue* motion, int32_t* startLayer);

/// The same, given the newest frame's pyramid (`newestLayers`, the finest first, as many layers as this slot's). The
/// best shift's rivals are compared with it on the next finer layer: one that matches clearly better there is taken
/// instead; one that matches better without standing out, or frames that match no better anywhere than unrelated ones
/// do, make the search unusable, which raises kFailureCoarseSearch and keeps `motion`. Otherwise the best is taken, as
/// by the coarsest layer alone. Borrows a table from the slot's heap: NADREL_ERROR_MALLOC without it.
NAD_NODISCARD nad_Result prepareMatching(ImageSlot* slot, const nad_Image* newestLayers, MotionValue* motion,
                                         int32_t* startLayer);

/// Takes `motion` down to `layer` from the one above, and matches each point of the slot's list near where it lands.
NAD_EXPORT NAD_NODISCARD nad_Result nad_MvecDetectMulti2_Individual_featPntMatching(ImageSlot* slot,
                                                                                    const BlockTemplateList* templates,
                                                                                    MotionValue* motion, int32_t layer);

}  // namespace nadrel
